// The lint rules of the page and of the project's scripts (scripts/, tests/e2e,
// tests/servers, bench): eslint's and typescript-eslint's recommended sets, and
// the React hooks rules for the pages. Run from the repository's root
// (`make test-lint`, or `npm run lint` in web/), so paths here start there.
//
// Parsing only: the `typescript` package beside it is the compatibility
// release that still has the compiler's JavaScript interface (typescript-eslint
// cannot read the native compiler, which `tsc` is), so rules that need type
// information are left out and `tsc --noEmit` does the type checking.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/", "web/dist/", "**/node_modules/", "tests/fuzz/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  // React lives in the pages alone; elsewhere a `use...` function is no hook
  // (the telemetry tests' useParseServer starts a server for a suite).
  {
    files: ["web/src/ui/**/*.{ts,tsx}"],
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
