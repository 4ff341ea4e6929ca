// A release folder as the update server publishes it: the sample product's
// package and "latest-mac.yml" describing it.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const repository = resolve(import.meta.dirname, "../../..");

/**
 * Writes the release under `root/sonara-update-mac/` and gives its facts.
 * `digest` replaces the real SHA-512 (to make a package that fails its check);
 * `packageOrigin` makes the description name the package by an absolute URL there.
 */
export function makeRelease(root, { version = "1.2.3", digest, extraMegabytes = 0, packageOrigin } = {}) {
  const served = join(root, "sonara-update-mac");
  const product = join(root, "product");
  mkdirSync(served, { recursive: true });
  execFileSync(join(repository, "scripts/make-sample-product.sh"), [product, String(extraMegabytes)], {
    stdio: "ignore",
  });
  const packageName = `marlow-sonara-${version}.zip`;
  writeFileSync(join(served, packageName), readFileSync(join(product, "Marlow Sonara.zip")));
  const sha512 = readFileSync(join(product, "Marlow Sonara.zip.sha512"), "utf8").trim();
  const path = packageOrigin ? `${packageOrigin}/sonara-update-mac/${packageName}` : packageName;
  const yaml = [`version: ${version}`, `path: ${path}`, `sha512: ${digest ?? sha512}`, `releaseDate: '2026-12-01T00:00:00.000Z'`, ""].join("\n");
  writeFileSync(join(served, "latest-mac.yml"), yaml);
  return { root, served, version, packageName, sha512 };
}
