// What the maker's release scripts (sign-release.sh, check-feed.sh) need to
// know about a release feed. The description, the version order and the
// signature are read by release-facts, a small tool built from the
// installer's own reader, so these scripts take exactly what an installer
// takes; this file fetches, measures and words the answers.
//
//   node scripts/release-feed.mjs tool                     builds release-facts if needed and prints its path
//   node scripts/release-feed.mjs describe FILE            the description's facts, as JSON
//   node scripts/release-feed.mjs compare A B              -1, 0 or 1 in the installer's order
//   node scripts/release-feed.mjs check-version VERSION   fails unless the installer can order it
//   node scripts/release-feed.mjs verify FILE SIG CONFIG   the key id, once CONFIG trusts it and it verifies
//   node scripts/release-feed.mjs bundle-identifier CONFIG
//   node scripts/release-feed.mjs check URL|FOLDER CONFIG  the feed check (check-feed.sh)
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  createReadStream,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const root = resolve(import.meta.dirname, "..");
export const descriptionName = "latest-mac.yml";
export const signatureName = `${descriptionName}.minisig`;

class FeedError extends Error {}

const toolFolder = join(root, "build/release-facts-tool");
let tool = process.env.RELEASE_FACTS_TOOL || undefined;

/**
 * The release-facts tool: RELEASE_FACTS_TOOL when set, else built from this
 * checkout's sources into build/release-facts-tool on first use and brought up
 * to date on every later one (nothing to do when nothing changed); one
 * build at a time, however many scripts run at once.
 */
export function releaseFactsTool() {
  if (tool) return tool;
  mkdirSync(toolFolder, { recursive: true });
  const generated = join(toolFolder, "CMakeFiles/Makefile.cmake");
  if (!existsSync(generated)) process.stderr.write(`building the release-facts tool in ${toolFolder} (once)\n`);
  const script = `test -f "$1/CMakeFiles/Makefile.cmake" ||
    cmake -S "$2" -B "$1" -DINSTALLER_RELEASE_FACTS_ONLY=ON -DCMAKE_BUILD_TYPE=Release || exit
    cmake --build "$1" --target release-facts`;
  const build = spawnSync("flock", [join(toolFolder, ".lock"), "sh", "-c", script, "sh", toolFolder, root], {
    encoding: "utf8",
    maxBuffer: 16 * 1024 * 1024,
  });
  if (build.error || build.status !== 0) {
    const output = `${build.stdout ?? ""}${build.stderr ?? ""}`.trim().split("\n").slice(-15).join("\n");
    throw new FeedError(
      `cannot build the release-facts tool in ${toolFolder} (it needs cmake, a C++20 compiler, OpenSSL and ` +
        `nlohmann-json, which make deps installs): ${build.error?.message ?? output}`,
    );
  }
  tool = join(toolFolder, "release-facts");
  return tool;
}

/** What release-facts prints; its refusal, in the installer's words, as a FeedError. */
function facts(...args) {
  const run = spawnSync(releaseFactsTool(), args, { encoding: "utf8" });
  if (run.error) throw new FeedError(`cannot run ${releaseFactsTool()}: ${run.error.message}`);
  if (run.status !== 0) throw new FeedError(run.stderr.trim() || `release-facts ${args[0]} failed`);
  return run.stdout.trim();
}

/** The description's facts the installer reads; fails, as the installer would, on one it cannot read. */
export const readDescription = (file) => JSON.parse(facts("describe", file));
export const checkVersion = (version) => facts("check-version", version);
export const compareVersions = (left, right) => Number(facts("compare", left, right));
/**
 * The signature as installers built with the settings see it: the key id it
 * names, whether they trust it, why it does not verify, its trusted
 * comment's expiry and product, and why installers would refuse that comment.
 */
export const readSignature = (file, signatureFile, configFile) =>
  JSON.parse(facts("signature", file, signatureFile, configFile));

function bundleIdentifier(configFile) {
  try {
    return JSON.parse(readFileSync(configFile, "utf8")).bundle_identifier;
  } catch (error) {
    throw new FeedError(`cannot read the settings ${configFile}: ${error.message}`);
  }
}

/** The URL a description's path names, from the feed's base URL (the page encodes it the same way). */
function packageUrl(base, path) {
  if (/^https?:/i.test(path)) return path;
  return `${base}/${path.split("/").map(encodeURIComponent).join("/")}`;
}

async function fetchOk(url) {
  let response;
  try {
    response = await fetch(url, { signal: AbortSignal.timeout(120000) });
  } catch (error) {
    throw new FeedError(`cannot fetch ${url}: ${error.cause?.message ?? error.message}`);
  }
  if (!response.ok) throw new FeedError(`cannot fetch ${url}: ${response.status} ${response.statusText}`);
  return response;
}

/** Size and Base64 SHA-512 of a package, read as it streams. */
async function measure(stream) {
  const hash = createHash("sha512");
  let size = 0;
  for await (const chunk of stream) {
    hash.update(chunk);
    size += chunk.length;
  }
  return { size, sha512: hash.digest("base64") };
}

/**
 * The feed check: prints one line per fact and returns the problems found.
 * `source` is the update server's base URL or the folder it serves.
 */
export async function checkFeed(source, configFile, print = console.log) {
  const problems = [];
  const problem = (text) => {
    problems.push(text);
    print(`  PROBLEM: ${text}`);
  };
  const remote = /^https?:\/\//i.test(source);
  const base = source.replace(/\/+$/, "");
  const folder = mkdtempSync(join(tmpdir(), "check-feed-"));
  try {
    const description = join(folder, descriptionName);
    const signature = join(folder, signatureName);
    for (const [name, local] of [
      [descriptionName, description],
      [signatureName, signature],
    ]) {
      if (remote) writeFileSync(local, Buffer.from(await (await fetchOk(`${base}/${name}`)).arrayBuffer()));
      else if (existsSync(join(base, name))) writeFileSync(local, readFileSync(join(base, name)));
      else throw new FeedError(`no ${name} in ${base}`);
    }
    print(`feed         ${remote ? `${base}/${descriptionName}` : join(resolve(base), descriptionName)}`);
    const release = readDescription(description);
    const signed = readSignature(description, signature, configFile);
    if (signed.key_id === null) {
      print("key id       (none)");
      problem(signed.signature_problem);
    } else {
      print(`key id       ${signed.key_id} (${signed.trusted ? "trusted" : "NOT trusted"} by ${configFile})`);
      if (!signed.trusted) {
        problem(
          `the signature is by key ${signed.key_id}, which the settings do not trust (they trust ${signed.trusted_key_ids.join(", ") || "no key"})`,
        );
      } else {
        print(`signature    ${signed.signature_problem ? "INVALID" : "valid"}`);
        if (signed.signature_problem) problem(`the signature does not verify: ${signed.signature_problem}`);
      }
    }
    if (signed.expires_at !== null) {
      const expires = signed.expires_at * 1000;
      const days = Math.floor((expires - Date.now()) / 86400000);
      print(`expires      ${signed.expires} (${expires <= Date.now() ? "EXPIRED" : `in ${days} days`})`);
    } else {
      print(`expires      ${signed.expires ?? "(none)"}`);
    }
    print(`product      ${signed.product ?? "(none)"} (the settings: ${signed.bundle_identifier})`);
    // What installers built with these settings say of the trusted comment.
    if (signed.comment_problem !== null && !problems.includes(signed.comment_problem)) problem(signed.comment_problem);
    print(`version      ${release.version}`);
    try {
      checkVersion(release.version);
    } catch (error) {
      if (!(error instanceof FeedError)) throw error;
      problem(error.message);
    }
    const where = remote || /^https?:/i.test(release.path) ? packageUrl(base, release.path) : join(base, release.path);
    let measured;
    try {
      measured =
        remote || /^https?:/i.test(release.path)
          ? await measure((await fetchOk(where)).body)
          : statSync(where).isFile()
            ? await measure(createReadStream(where))
            : undefined;
      if (!measured) throw new FeedError(`${where} is not a file`);
    } catch (error) {
      print(`package      ${where}`);
      problem(error instanceof FeedError ? error.message : `cannot read the package ${where}: ${error.message}`);
    }
    if (measured) {
      print(`package      ${where}`);
      // Installers take a description without a size; one that gives it must be right.
      print(`size         ${measured.size} bytes (description: ${release.size ?? "none given"})`);
      if (release.size !== undefined && measured.size !== release.size) {
        problem(`the package has ${measured.size} bytes, the description says ${release.size}`);
      }
      const same = measured.sha512 === release.sha512;
      print(`sha512       ${same ? "matches the description" : "DIFFERS from the description"}`);
      if (!same) problem(`the package's SHA-512 is ${measured.sha512}, the description says ${release.sha512}`);
    }
  } catch (error) {
    if (!(error instanceof FeedError)) throw error;
    problem(error.message);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  print(problems.length ? `feed has ${problems.length} problem(s)` : "feed ok");
  return problems;
}

async function main([command, ...args]) {
  switch (command) {
    case "tool":
      console.log(releaseFactsTool());
      return 0;
    case "describe":
      console.log(JSON.stringify(readDescription(args[0])));
      return 0;
    case "compare":
      console.log(compareVersions(args[0], args[1]));
      return 0;
    case "check-version":
      checkVersion(args[0]);
      return 0;
    case "verify": {
      const [file, signatureFile, configFile] = args;
      const signed = readSignature(file, signatureFile, configFile);
      if (signed.key_id === null) throw new FeedError(`${signatureFile}: ${signed.signature_problem}`);
      if (!signed.trusted) {
        throw new FeedError(
          `the key is ${signed.key_id}, which ${configFile} does not trust (release_public_keys: ${signed.trusted_key_ids.join(", ") || "none"})`,
        );
      }
      if (signed.signature_problem)
        throw new FeedError(`the signature by key ${signed.key_id} does not verify: ${signed.signature_problem}`);
      console.log(signed.key_id);
      return 0;
    }
    case "bundle-identifier":
      console.log(bundleIdentifier(args[0]));
      return 0;
    case "check":
      return (await checkFeed(args[0], args[1])).length ? 1 : 0;
    default:
      console.error(
        "usage: node scripts/release-feed.mjs tool|describe|compare|check-version|verify|bundle-identifier|check ...",
      );
      return 2;
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main(process.argv.slice(2)).then(
    (status) => process.exit(status),
    (error) => {
      console.error(error instanceof FeedError ? error.message : error.stack);
      process.exit(1);
    },
  );
}
