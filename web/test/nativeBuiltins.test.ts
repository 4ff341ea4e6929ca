import { describe, expect, it } from "vitest";
import { builtinFor } from "../vite-plugins/nativeBuiltins";

describe("polyfill modules answered with the built-in", () => {
  it.each([
    ["promise", "Promise"],
    ["weak-map", "WeakMap"],
    ["set-timeout", "(...args) => setTimeout(...args)"],
    ["object/get-own-property-descriptor", "Object.getOwnPropertyDescriptor"],
    ["json/stringify", "JSON.stringify"],
    ["symbol/async-iterator", "Symbol.asyncIterator"],
    ["instance/starts-with", "(it) => it.startsWith"],
  ])("%s is %s", (path, builtin) => {
    expect(builtinFor(path)).toBe(builtin);
  });

  it.each(["get-iterator-method", "symbol/metadata", "url-search-params/index/extra", "string/raw"])(
    "%s is left to core-js",
    (path) => {
      expect(builtinFor(path)).toBeUndefined();
    },
  );
});
