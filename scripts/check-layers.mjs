#!/usr/bin/env node
// Each folder of either half may use only its own layer and the layers below
// it: a native include or a page import that points up fails the check, so
// the layering stays as it is drawn here rather than as it drifts.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// Lowest first. `lib` is the program's wiring; `main` the entry points in src/.
const nativeLayers = ["utils", "product", "platform", "commands", "shell", "lib", "main"];
// `main` is web/src/main.tsx, which puts the page together.
const pageLayers = ["shell", "engine", "telemetry", "ui", "main"];

function filesUnder(folder, pattern) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && pattern.test(entry.name))
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

/**
 * The layer a path inside `base` belongs to: its first folder (an import of a
 * folder itself, `../shell`, names its index), or `main` for a file at the top.
 */
function layerOf(base, path) {
  const parts = relative(base, path).split(sep);
  return parts.length === 1 && /\.[a-z]+$/.test(parts[0]) ? "main" : parts[0];
}

function check(base, layers, files, usesOf) {
  const problems = [];
  for (const file of files) {
    const own = layerOf(base, file);
    if (!layers.includes(own)) {
      problems.push(`${relative(root, file)}: its folder ${own} has no layer (add it to scripts/check-layers.mjs)`);
      continue;
    }
    for (const used of usesOf(file)) {
      if (!layers.includes(used.layer)) continue; // outside the layered folders: libraries, generated files
      if (layers.indexOf(used.layer) > layers.indexOf(own)) {
        problems.push(`${relative(root, file)}: ${own} uses ${used.text}, which is in the higher layer ${used.layer}`);
      }
    }
  }
  return problems;
}

const nativeBase = join(root, "src");
const nativeProblems = check(nativeBase, nativeLayers, filesUnder(nativeBase, /\.(cpp|hpp)$/), (file) =>
  [...readFileSync(file, "utf8").matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)].map(([, text]) => ({
    text,
    layer:
      text === "build_settings.hpp" ? "product" : text.includes("/") ? text.split("/")[0] : layerOf(nativeBase, file),
  })),
);

const pageBase = join(root, "web", "src");
const pageProblems = check(
  pageBase,
  pageLayers,
  filesUnder(pageBase, /\.(ts|tsx)$/).filter((file) => !file.endsWith(".d.ts")),
  (file) =>
    [
      ...readFileSync(file, "utf8").matchAll(
        /(?:^|\s)(?:import|export)\b[^;]*?\bfrom\s+["'](\.[^"']+)["']|import\(\s*["'](\.[^"']+)["']\s*\)/gm,
      ),
    ].map(([, staticPath, dynamicPath]) => {
      const text = staticPath ?? dynamicPath;
      const target = resolve(dirname(file), text);
      return { text, layer: target.startsWith(pageBase + sep) ? layerOf(pageBase, target) : "outside" };
    }),
);

const problems = [...nativeProblems, ...pageProblems];
for (const problem of problems) console.error(problem);
console.log(
  problems.length === 0 ? "layers: every include and import points down" : `layers: ${problems.length} pointing up`,
);
process.exit(problems.length === 0 ? 0 : 1);
