import type { Plugin } from "vite";

// The analytics SDK is published compiled against core-js's side-effect-free
// polyfills (through @babel/runtime-corejs3): some 80 KB of stand-ins for
// built-ins that every web view this page runs in already has. Each such
// module whose built-in is known here is answered with the built-in itself;
// any other goes to core-js as before.

const POLYFILL =
  /^(?:@babel\/runtime-corejs3\/core-js(?:-stable)?|core-js-pure\/(?:stable|features|actual|full|es))\/(.+?)(?:\/index)?(?:\.js)?$/;
const VIRTUAL = "\0native-builtin:";

const camel = (name: string) => name.replace(/-([a-z])/g, (_, letter: string) => letter.toUpperCase());

// Whole built-ins, by core-js module name.
const GLOBALS: Record<string, string> = {
  promise: "Promise",
  map: "Map",
  set: "Set",
  "weak-map": "WeakMap",
  "weak-set": "WeakSet",
  symbol: "Symbol",
  "global-this": "globalThis",
  "parse-int": "parseInt",
  "parse-float": "parseFloat",
  // Timers want the global object as `this`.
  "set-timeout": "(...args) => setTimeout(...args)",
  "set-interval": "(...args) => setInterval(...args)",
};

// Static members, by the core-js folder they live in.
const OWNERS: Record<string, string> = {
  object: "Object",
  array: "Array",
  json: "JSON",
  number: "Number",
  reflect: "Reflect",
};

// Well-known symbols the web view has (core-js also offers proposals it lacks).
const SYMBOL_MEMBERS = new Set([
  "for",
  "key-for",
  "iterator",
  "async-iterator",
  "has-instance",
  "to-primitive",
  "to-string-tag",
]);

/** The built-in a polyfill module path stands for, or undefined when it is not one of ours. */
export function builtinFor(path: string): string | undefined {
  const [head, member, ...rest] = path.split("/");
  if (rest.length > 0) return undefined;
  if (member === undefined) return GLOBALS[head];
  // core-js's instance helpers take the receiver and give back its method.
  if (head === "instance") return `(it) => it.${camel(member)}`;
  if (head === "symbol") return SYMBOL_MEMBERS.has(member) ? `Symbol.${camel(member)}` : undefined;
  // Every member reached here is a function that does not need its owner as `this`.
  return head in OWNERS ? `${OWNERS[head]}.${camel(member)}` : undefined;
}

export function nativeBuiltins(): Plugin {
  return {
    name: "native-builtins",
    enforce: "pre",
    resolveId(source) {
      const path = POLYFILL.exec(source)?.[1];
      return path !== undefined && builtinFor(path) !== undefined ? VIRTUAL + path : null;
    },
    load(id) {
      if (!id.startsWith(VIRTUAL)) return null;
      // CommonJS, as the polyfills are: the SDK's own compiled code calls
      // some of them straight from require(), without default interop.
      return `module.exports = ${builtinFor(id.slice(VIRTUAL.length))};\n`;
    },
  };
}
