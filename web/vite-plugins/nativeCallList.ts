import type { Plugin } from "vite";

// Writes the names of every native call the page makes into the built page
// as native-calls.json, so that the native side's test can hold its access
// rules to exactly that list, from the same build.
export function nativeCallList(names: readonly string[]): Plugin {
  return {
    name: "native-call-list",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "native-calls.json", source: `${JSON.stringify(names)}\n` });
    },
  };
}
