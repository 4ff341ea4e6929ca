// The product this installer serves: names, links and server addresses.
// Hosts come from the build settings; the rules checked here hold because
// callers build URLs by concatenating these texts.
import settings from "@build-settings";

export type BuildSettings = typeof settings;

export const productLanguages = ["en", "de", "fr", "hk", "ja"] as const;
export type ProductLanguage = (typeof productLanguages)[number];

export interface ProductConfig {
  readonly app_name: string;
  readonly feedback_server: string;
  readonly parse_server: string;
  readonly parse_event_name: string;
  readonly update_servers: readonly string[];
  readonly languages: readonly ProductLanguage[];
  readonly official_website: string;
  readonly brand: string;
  readonly software_tag: string;
}

export interface ProductTable {
  readonly app_name: string;
  readonly app_domain: string;
  readonly app_name_nodomain: string;
  readonly link_installed: string;
  readonly link_terms: string;
  readonly link_privacy: string;
}

const APP_NAME = "Marlow Sonara";

function settingError(key: string, value: string, rule: string): Error {
  return new Error(`build setting ${key} = "${value}" ${rule}`);
}

function parseUrl(key: string, value: string): URL {
  try {
    return new URL(value);
  } catch {
    throw settingError(key, value, "is not an absolute URL");
  }
}

/** File names are appended as "/" + name. */
function baseUrl(key: string, value: string): string {
  parseUrl(key, value);
  if (value.endsWith("/")) throw settingError(key, value, 'must not end in "/"');
  return value;
}

/** Paths are appended as text, so only scheme, host and port may be given. */
function origin(key: string, value: string): string {
  if (parseUrl(key, value).origin !== value) {
    throw settingError(key, value, 'must be an origin: scheme and host, no path and no trailing "/"');
  }
  return value;
}

/** The analytics client appends "/" and its REST path. */
function parseEndpoint(key: string, value: string): string {
  parseUrl(key, value);
  if (!value.endsWith("/parse")) throw settingError(key, value, 'must end in "/parse"');
  return value;
}

/** The first server is the default; the rest are tried in order when it fails or is refused. */
function updateServers(value: unknown): string[] {
  if (!Array.isArray(value) || value.length === 0) {
    throw new Error("build setting update_servers must be a list of at least one update server URL");
  }
  const servers = value.map((entry, index) => baseUrl(`update_servers[${index}]`, String(entry)));
  const repeated = servers.find((server, index) => servers.indexOf(server) !== index);
  if (repeated !== undefined) throw settingError("update_servers", repeated, "is listed twice");
  return servers;
}

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

/**
 * The server whose "date" header corrects the clock of usage events: an
 * https address, since a forged date would move every event's time; plain
 * http only to this machine, where the loopback build's test servers run.
 * null (or no setting): no clock correction.
 */
export function timeServer(value: string | null | undefined): string | null {
  if (value === null || value === undefined) return null;
  const url = parseUrl("time_server", value);
  if (url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname))) return value;
  throw settingError("time_server", value, "must be an https address (http only to 127.0.0.1 or localhost), or null for none");
}

/** Throws a clear error naming the setting when a value breaks its rule. */
export function buildProductConfig(source: BuildSettings): ProductConfig {
  return Object.freeze({
    app_name: APP_NAME,
    feedback_server: origin("feedback_server", source.feedback_server),
    parse_server: parseEndpoint("parse_server", source.parse_server),
    parse_event_name: "KelpEvent",
    // This installer ships for macOS only: the Windows values stay empty.
    update_servers: Object.freeze(byOs<string[]>([], updateServers(source.update_servers))),
    languages: productLanguages,
    official_website: source.official_website,
    brand: "marlow",
    software_tag: byOs("", "mw_kelp_mac"),
  });
}

export function buildProductTables(source: BuildSettings): Record<ProductLanguage, ProductTable> {
  const tables = {} as Record<ProductLanguage, ProductTable>;
  for (const language of productLanguages) {
    const site = origin(`locale_sites.${language}`, source.locale_sites[language]);
    tables[language] = Object.freeze({
      app_name: APP_NAME,
      app_domain: "Marlow",
      app_name_nodomain: "Sonalis",
      link_installed: site + byOs("", "/thankyou/install-sonara-mac/"),
      link_terms: `${site}/terms-and-conditions/`,
      link_privacy: `${site}/privacy-policy/`,
    });
  }
  return Object.freeze(tables);
}

export const productConfig = buildProductConfig(settings);
export const productTables = buildProductTables(settings);
export const timeServerUrl = timeServer(settings.time_server);
