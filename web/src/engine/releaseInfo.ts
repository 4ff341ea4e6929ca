import type { TrustedRelease } from "../shell/commands";

/**
 * The update server's "latest-mac.yml" as the native side read it: the
 * fields the installer uses. The page never parses the description itself.
 */
export type ReleaseInfo = TrustedRelease;

export const RELEASE_FILE = "latest-mac.yml";
/** The maker's detached minisign signature of the release description. */
export const SIGNATURE_FILE = `${RELEASE_FILE}.minisig`;
