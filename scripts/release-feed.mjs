// What the maker's release scripts (sign-release.sh, check-feed.sh) need to
// know about a release feed: its description, the key a signature is by, the
// keys a settings file trusts, the installer's version order, and the whole
// check of a published feed.
//
//   node scripts/release-feed.mjs describe FILE            the description's facts, as JSON
//   node scripts/release-feed.mjs compare A B              -1, 0 or 1 in the installer's order
//   node scripts/release-feed.mjs check-version VERSION   fails unless the installer can order it
//   node scripts/release-feed.mjs verify FILE SIG CONFIG   the key id, once CONFIG trusts it and it verifies
//   node scripts/release-feed.mjs bundle-identifier CONFIG
//   node scripts/release-feed.mjs check URL|FOLDER CONFIG  the feed check (check-feed.sh)
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const root = resolve(import.meta.dirname, "..");
export const descriptionName = "latest-mac.yml";
export const signatureName = `${descriptionName}.minisig`;

class FeedError extends Error {}

async function parseYaml(text) {
  const require = createRequire(join(root, "web/package.json"));
  const { load } = await import(pathToFileURL(require.resolve("js-yaml")).href);
  return load(text);
}

/** The description's facts the installer reads; fails on a document it would refuse to read. */
export async function readDescription(text, where) {
  let document;
  try {
    document = await parseYaml(text);
  } catch (error) {
    throw new FeedError(`${where} is not YAML: ${error.message.split("\n")[0]}`);
  }
  if (typeof document !== "object" || document === null) throw new FeedError(`${where} is not a release description`);
  const facts = {};
  for (const key of ["version", "path", "sha512"]) {
    if (typeof document[key] !== "string" || document[key] === "") {
      throw new FeedError(`${where} has no ${key} text`);
    }
    facts[key] = document[key];
  }
  if (!Number.isSafeInteger(document.size) || document.size < 0) throw new FeedError(`${where} has no size`);
  facts.size = document.size;
  return facts;
}

// The installer's order, semantic-versioning precedence: numeric pieces
// compare as numbers, a pre-release ("-beta.1") comes before its release,
// build data ("+x") is ignored. The form is the build settings' version rule;
// anything else is refused rather than guessed at.
const versionRule = JSON.parse(readFileSync(join(root, "config/settings-rules.json"), "utf8")).kinds.version;

export function checkVersion(version) {
  if (!new RegExp(versionRule.pattern).test(version)) throw new FeedError(`the version "${version}" ${versionRule.rule}`);
}

function comparePieces(left, right) {
  const numeric = /^[0-9]+$/;
  if (numeric.test(left) && numeric.test(right)) {
    const [a, b] = [BigInt(left), BigInt(right)];
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return left < right ? -1 : left > right ? 1 : 0;
}

export function compareVersions(left, right) {
  checkVersion(left);
  checkVersion(right);
  const split = (version) => {
    const [release, ...pre] = version.split("+")[0].split("-");
    return [release.split("."), pre.length ? pre.join("-").split(".") : undefined];
  };
  const [leftRelease, leftPre] = split(left);
  const [rightRelease, rightPre] = split(right);
  for (let index = 0; index < Math.max(leftRelease.length, rightRelease.length); index += 1) {
    const order = comparePieces(leftRelease[index] ?? "0", rightRelease[index] ?? "0");
    if (order !== 0) return order;
  }
  if (leftPre && rightPre) {
    for (let index = 0; ; index += 1) {
      if (index >= leftPre.length && index >= rightPre.length) return 0;
      if (index >= leftPre.length) return -1;
      if (index >= rightPre.length) return 1;
      const order = comparePieces(leftPre[index], rightPre[index]);
      if (order !== 0) return order;
    }
  }
  return leftPre ? -1 : rightPre ? 1 : 0;
}

/** A key id as minisign prints it: the 8 id bytes as a little-endian number in hexadecimal. */
function keyIdOf(bytes) {
  return Buffer.from(bytes).reverse().toString("hex").toUpperCase();
}

/** The lines of a minisign signature file: the key id, the trusted comment. */
export function readSignature(text, where) {
  const lines = text.split(/\r?\n/);
  const signature = Buffer.from(lines[1] ?? "", "base64");
  const comment = /^trusted comment: (.*)$/.exec(lines[2] ?? "");
  if (signature.length !== 74 || !comment) throw new FeedError(`${where} is not a minisign signature`);
  return { keyId: keyIdOf(signature.subarray(2, 10)), comment: comment[1] };
}

/** The settings' trusted keys by key id. */
export function trustedKeys(configFile) {
  let settings;
  try {
    settings = JSON.parse(readFileSync(configFile, "utf8"));
  } catch (error) {
    throw new FeedError(`cannot read the settings ${configFile}: ${error.message}`);
  }
  const keys = new Map();
  for (const key of Array.isArray(settings.release_public_keys) ? settings.release_public_keys : []) {
    const bytes = Buffer.from(String(key), "base64");
    if (bytes.length === 42) keys.set(keyIdOf(bytes.subarray(2, 10)), key);
  }
  return { keys, bundleIdentifier: settings.bundle_identifier };
}

/** Checks FILE's signature with the trusted key `publicKey` through minisign itself. */
export function verifySignature(file, signatureFile, publicKey) {
  const folder = mkdtempSync(join(tmpdir(), "release-feed-"));
  try {
    const keyFile = join(folder, "trusted.pub");
    writeFileSync(keyFile, `untrusted comment: trusted by the build settings\n${publicKey}\n`);
    execFileSync("minisign", ["-V", "-q", "-p", keyFile, "-m", file, "-x", signatureFile], { stdio: "pipe" });
    return undefined;
  } catch (error) {
    return String(error.stderr ?? error.message).trim() || "the signature does not match";
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The trusted comment's fields, as the installer reads them. */
export function commentFields(comment) {
  const fields = {};
  for (const token of comment.split(" ").filter(Boolean)) {
    const equals = token.indexOf("=");
    if (equals > 0) fields[token.slice(0, equals)] = token.slice(equals + 1);
  }
  return fields;
}

const utcTime = /^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$/;

export function expiryTime(text) {
  const time = Date.parse(text);
  return utcTime.test(text) && !Number.isNaN(time) && new Date(time).toISOString().replace(".000Z", "Z") === text
    ? time
    : undefined;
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
    for (const [name, local] of [[descriptionName, description], [signatureName, signature]]) {
      if (remote) writeFileSync(local, Buffer.from(await (await fetchOk(`${base}/${name}`)).arrayBuffer()));
      else if (existsSync(join(base, name))) writeFileSync(local, readFileSync(join(base, name)));
      else throw new FeedError(`no ${name} in ${base}`);
    }
    print(`feed         ${remote ? `${base}/${descriptionName}` : join(resolve(base), descriptionName)}`);
    const facts = await readDescription(readFileSync(description, "utf8"), descriptionName);
    const signed = readSignature(readFileSync(signature, "utf8"), signatureName);
    const { keys, bundleIdentifier } = trustedKeys(configFile);
    const trusted = keys.get(signed.keyId);
    print(`key id       ${signed.keyId} (${trusted ? "trusted" : "NOT trusted"} by ${configFile})`);
    if (!trusted) {
      problem(`the signature is by key ${signed.keyId}, which the settings do not trust (they trust ${[...keys.keys()].join(", ") || "no key"})`);
    } else {
      const failure = verifySignature(description, signature, trusted);
      print(`signature    ${failure ? "INVALID" : "valid"}`);
      if (failure) problem(`the signature does not verify: ${failure.split("\n").pop()}`);
    }
    const fields = commentFields(signed.comment);
    const expires = fields.expires === undefined ? undefined : expiryTime(fields.expires);
    if (fields.expires === undefined) {
      print("expires      (none)");
      problem("the trusted comment has no expires=");
    } else if (expires === undefined) {
      print(`expires      ${fields.expires}`);
      problem(`the expiry "${fields.expires}" is not a UTC time like 2027-01-31T00:00:00Z`);
    } else {
      const days = Math.floor((expires - Date.now()) / 86400000);
      print(`expires      ${fields.expires} (${expires <= Date.now() ? "EXPIRED" : `in ${days} days`})`);
      if (expires <= Date.now()) problem(`the description expired at ${fields.expires}`);
    }
    print(`product      ${fields.product ?? "(none)"}`);
    if (fields.product !== bundleIdentifier) {
      problem(`the trusted comment names product ${fields.product ?? "(none)"}, the settings ${bundleIdentifier}`);
    }
    print(`version      ${facts.version}`);
    try {
      checkVersion(facts.version);
    } catch (error) {
      problem(error.message);
    }
    const where = remote || /^https?:/i.test(facts.path) ? packageUrl(base, facts.path) : join(base, facts.path);
    let measured;
    try {
      measured = remote || /^https?:/i.test(facts.path)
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
      print(`size         ${measured.size} bytes (description: ${facts.size})`);
      if (measured.size !== facts.size) problem(`the package has ${measured.size} bytes, the description says ${facts.size}`);
      const same = measured.sha512 === facts.sha512;
      print(`sha512       ${same ? "matches the description" : "DIFFERS from the description"}`);
      if (!same) problem(`the package's SHA-512 is ${measured.sha512}, the description says ${facts.sha512}`);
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
    case "describe":
      console.log(JSON.stringify(await readDescription(readFileSync(args[0], "utf8"), args[0])));
      return 0;
    case "compare":
      console.log(compareVersions(args[0], args[1]));
      return 0;
    case "check-version":
      checkVersion(args[0]);
      return 0;
    case "verify": {
      const [file, signatureFile, configFile] = args;
      const { keyId } = readSignature(readFileSync(signatureFile, "utf8"), signatureFile);
      const { keys } = trustedKeys(configFile);
      const trusted = keys.get(keyId);
      if (!trusted) {
        throw new FeedError(
          `the key is ${keyId}, which ${configFile} does not trust (release_public_keys: ${[...keys.keys()].join(", ") || "none"})`,
        );
      }
      const failure = verifySignature(file, signatureFile, trusted);
      if (failure) throw new FeedError(`the signature by key ${keyId} does not verify: ${failure}`);
      console.log(keyId);
      return 0;
    }
    case "bundle-identifier":
      console.log(trustedKeys(args[0]).bundleIdentifier);
      return 0;
    case "check":
      return (await checkFeed(args[0], args[1])).length ? 1 : 0;
    default:
      console.error("usage: node scripts/release-feed.mjs describe|compare|check-version|verify|bundle-identifier|check ...");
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
