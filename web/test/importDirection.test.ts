// The engine is used by telemetry and the pages, never the other way round:
// an import back from the engine makes a cycle, whose modules then load half
// initialised depending on which one the page happens to import first.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const source = resolve(__dirname, "../src");

function modulesIn(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "testing" ? [] : modulesIn(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

function resolveImport(from: string, specifier: string): string | undefined {
  const base = resolve(dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find(
    (candidate) => existsSync(candidate) && /\.tsx?$/.test(candidate),
  );
}

/** Relative imports of a module, static, re-exported or dynamic, type-only ones included. */
function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const specifiers = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']+)["']/g)].map(
    (match) => match[1],
  );
  return specifiers.flatMap((specifier) => resolveImport(file, specifier) ?? []);
}

/** Every module the given ones load, directly or through others. */
function reachableFrom(start: string[]): Set<string> {
  const seen = new Set<string>();
  const pending = [...start];
  for (let file = pending.pop(); file !== undefined; file = pending.pop()) {
    if (seen.has(file)) continue;
    seen.add(file);
    pending.push(...importsOf(file));
  }
  return seen;
}

describe("module dependencies", () => {
  it("lead from the engine to neither telemetry nor the pages", () => {
    const reached = [...reachableFrom(modulesIn(join(source, "engine")))].map((file) => relative(source, file));
    expect(reached.filter((file) => /^(telemetry|ui)\//.test(file))).toEqual([]);
    expect(reached).toContain("shell/index.ts");
  });
});
