import type { Plugin } from "vite";

// Writes what the page declares of the native side into the built page: the
// names of every native call it makes as native-calls.json, and the failure
// kinds it answers as native-failure-kinds.json, so that the native side's
// tests can hold its access rules and the kinds it sends to exactly those
// lists, from the same build.
export function nativeCallList(names: readonly string[], failureKinds: readonly string[]): Plugin {
  return {
    name: "native-call-list",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "native-calls.json", source: `${JSON.stringify(names)}\n` });
      this.emitFile({
        type: "asset",
        fileName: "native-failure-kinds.json",
        source: `${JSON.stringify(failureKinds)}\n`,
      });
    },
  };
}
