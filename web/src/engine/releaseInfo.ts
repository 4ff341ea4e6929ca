import { CORE_SCHEMA, load } from "js-yaml";

/** The update server's "latest-mac.yml", kept whole; the installer reads three keys. */
export interface ReleaseInfo {
  /** Part of the package file name, so it never holds a path separator. */
  version: string;
  /** An absolute URL when it begins with "http", else relative to the update server. */
  path: string;
  /** Base64 SHA-512 digest of the package. */
  sha512: string;
  [key: string]: unknown;
}

export const RELEASE_FILE = "latest-mac.yml";
/** The maker's detached minisign signature of the release description. */
export const SIGNATURE_FILE = `${RELEASE_FILE}.minisig`;

/**
 * A release description has no use for aliases beyond a few; a few hundred
 * bytes of nested ones make a record of millions of entries, which the page
 * then writes to its log.
 */
const ALIAS_LIMIT = 16;

function invalid(reason: string): Error {
  return new Error(`invalid ${RELEASE_FILE}: ${reason}`);
}

/**
 * Parses the release description as YAML 1.2. A document that is not a
 * mapping with the three keys (a portal page served with status 200, say) is
 * refused here, so that it fails over to the next server instead of being
 * kept for the whole run.
 */
export function parseReleaseInfo(text: string): ReleaseInfo {
  const document = load(text, { schema: CORE_SCHEMA, maxAliases: ALIAS_LIMIT });
  if (typeof document !== "object" || document === null || Array.isArray(document)) {
    throw invalid("not a YAML mapping");
  }
  const record = document as Record<string, unknown>;
  // "version: 2" is a number in YAML; it is still the version's text.
  const version = typeof record.version === "number" ? String(record.version) : record.version;
  if (typeof version !== "string" || version === "") throw invalid("no version");
  if (/[/\\\0]/.test(version)) throw invalid(`version "${version}" is not usable in a file name`);
  if (typeof record.path !== "string" || record.path === "") throw invalid("no path");
  if (typeof record.sha512 !== "string" || record.sha512 === "") throw invalid("no sha512");
  return { ...record, version, path: record.path, sha512: record.sha512 };
}
