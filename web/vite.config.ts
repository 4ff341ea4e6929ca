import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { FAILURE_KINDS, NATIVE_CALL_NAMES } from "./src/shell/commands";
import { buildSettings } from "./vite-plugins/buildSettings";
import { nativeBuiltins } from "./vite-plugins/nativeBuiltins";
import { nativeCallList } from "./vite-plugins/nativeCallList";

// The build settings file is shared with the native build; INSTALLER_CONFIG
// points both at another file (the demo and end-to-end tests use loopback hosts).
// A relative path is taken from where the build was started, not from web/.
const settingsFile = resolve(
  process.env.INIT_CWD ?? process.cwd(),
  process.env.INSTALLER_CONFIG ?? resolve(__dirname, "../config/settings.json"),
);

export default defineConfig({
  plugins: [
    buildSettings({
      settings: settingsFile,
      rules: resolve(__dirname, "../config/settings-rules.json"),
      version: resolve(__dirname, "../VERSION"),
    }),
    nativeBuiltins(),
    react(),
    nativeCallList(NATIVE_CALL_NAMES, FAILURE_KINDS),
  ],
  base: "./",
  build: {
    outDir: process.env.INSTALLER_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Stored inside the executable and served from memory: inline nothing.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    testTimeout: 30000,
  },
});
