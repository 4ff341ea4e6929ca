// A release folder as the update server publishes it: the sample product's
// package and "latest-mac.yml" describing it, signed with the test key
// (tests/release-key) that the loopback build trusts.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repository = resolve(import.meta.dirname, "../../..");
export const testSecretKey = join(repository, "tests/release-key/test.key");
const bundleIdentifier = "com.marlow.sonara.installer";

/** One day from now, in the form a signature's expiry is written in. */
function tomorrow() {
  return new Date(Date.now() + 24 * 3600 * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/**
 * Writes the release under `root/sonara-update-mac/` and gives its facts.
 * `digest` replaces the real SHA-512 (to make a package that fails its check);
 * `packageOrigin` makes the description name the package by an absolute URL there;
 * `signed: false` publishes the description without its signature;
 * `secretKey` signs it with another key than the test key;
 * `bySignRelease: true` publishes the package under its own name, "Marlow
 * Sonara.zip", with the maker's scripts/sign-release.sh, as docs/releases.md says.
 */
export function makeRelease(
  root,
  {
    version = "1.2.3",
    digest,
    extraMegabytes = 0,
    packageOrigin,
    signed = true,
    secretKey = testSecretKey,
    bySignRelease = false,
  } = {},
) {
  const served = join(root, "sonara-update-mac");
  const product = join(root, "product");
  mkdirSync(served, { recursive: true });
  execFileSync(join(repository, "scripts/make-sample-product.sh"), [product, String(extraMegabytes)], {
    stdio: "ignore",
  });
  if (bySignRelease) {
    const packageFile = join(product, "Marlow Sonara.zip");
    execFileSync(
      join(repository, "scripts/sign-release.sh"),
      [
        "--package",
        packageFile,
        "--version",
        version,
        "--key",
        testSecretKey,
        "--out",
        served,
        "--expires",
        tomorrow(),
        "--product",
        bundleIdentifier,
        "--config",
        join(repository, "config/loopback.json"),
      ],
      { stdio: "ignore" },
    );
    const sha512 = readFileSync(`${packageFile}.sha512`, "utf8").trim();
    return { root, served, version, packageName: "Marlow Sonara.zip", sha512 };
  }
  const packageName = `marlow-sonara-${version}.zip`;
  const packageBytes = readFileSync(join(product, "Marlow Sonara.zip"));
  writeFileSync(join(served, packageName), packageBytes);
  const sha512 = readFileSync(join(product, "Marlow Sonara.zip.sha512"), "utf8").trim();
  const path = packageOrigin ? `${packageOrigin}/sonara-update-mac/${packageName}` : packageName;
  const yaml = [
    `version: ${version}`,
    `path: ${path}`,
    `sha512: ${digest ?? sha512}`,
    `size: ${packageBytes.length}`,
    `releaseDate: '2026-12-01T00:00:00.000Z'`,
    "",
  ].join("\n");
  const description = join(served, "latest-mac.yml");
  writeFileSync(description, yaml);
  rmSync(`${description}.minisig`, { force: true });
  if (signed) signDescription(description, secretKey);
  return { root, served, version, packageName, sha512 };
}

/** Signs a release description with the test key, as its maker would after every change to it. */
export function signDescription(description, secretKey = testSecretKey) {
  execFileSync(
    "minisign",
    ["-S", "-s", secretKey, "-m", description, "-t", `expires=${tomorrow()} product=${bundleIdentifier}`],
    {
      stdio: "ignore",
    },
  );
}

/** A key pair of someone the loopback build does not trust, without a password: its secret key's path and its key id. */
export function strangersKey() {
  const folder = mkdtempSync(join(tmpdir(), "installer-stranger-"));
  const secretKey = join(folder, "stranger.key");
  const publicKey = join(folder, "stranger.pub");
  execFileSync("minisign", ["-G", "-W", "-p", publicKey, "-s", secretKey], { stdio: "ignore" });
  const keyId = readFileSync(publicKey, "utf8").match(/minisign public key ([0-9A-F]{16})/)[1];
  return { secretKey, keyId };
}
