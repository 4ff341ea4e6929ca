import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { NATIVE_CALL_NAMES } from "./src/shell/commands";
import { nativeBuiltins } from "./vite-plugins/nativeBuiltins";
import { nativeCallList } from "./vite-plugins/nativeCallList";

// The build settings file is shared with the native build; INSTALLER_CONFIG
// points both at another file (the demo and end-to-end tests use loopback hosts).
const settingsFile = resolve(process.env.INSTALLER_CONFIG ?? resolve(__dirname, "../config/settings.json"));

export default defineConfig({
  plugins: [nativeBuiltins(), react(), nativeCallList(NATIVE_CALL_NAMES)],
  base: "./",
  resolve: { alias: { "@build-settings": settingsFile } },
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
