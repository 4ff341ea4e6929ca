// The page's lint rules: eslint's and typescript-eslint's recommended sets and
// the React hooks rules. Parsing only: the `typescript` package here is the
// compatibility release that still has the compiler's JavaScript interface
// (typescript-eslint cannot read the native compiler), so rules that need
// type information are left out and `tsc --noEmit` does the type checking.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  // React lives in the pages alone; elsewhere a `use...` function is no hook
  // (the telemetry tests' useParseServer starts a server for a suite).
  {
    files: ["src/ui/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat["recommended-latest"]],
  },
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      // An argument or binding named with a leading underscore is unused on purpose.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
);
