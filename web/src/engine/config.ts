// The product this installer serves: names, links and server addresses.
// Hosts come from the build settings; their rules (config/settings-rules.json)
// hold because callers build URLs by concatenating these texts. The page's
// build checks them already; they are checked again here for a record built
// any other way.
import settings from "@build-settings";
import rules from "../../../config/settings-rules.json";
import { checkSettingValue, checkSettings, type SettingsRules } from "./settingsRules";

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

const settingsRules = rules as SettingsRules;

/**
 * The server whose "date" header corrects the clock of usage events: an
 * https address, since a forged date would move every event's time; plain
 * http only to this machine, where the loopback build's test servers run.
 * null (or no setting): no clock correction.
 */
export function timeServer(value: string | null | undefined): string | null {
  if (value === null || value === undefined) return null;
  checkSettingValue(settingsRules, settingsRules.settings.time_server.kind, "time_server", value);
  return value;
}

/** Throws a clear error naming the setting when a value breaks its rule. */
export function buildProductConfig(source: BuildSettings): ProductConfig {
  checkSettings(settingsRules, source);
  return Object.freeze({
    app_name: APP_NAME,
    feedback_server: source.feedback_server,
    parse_server: source.parse_server,
    parse_event_name: "KelpEvent",
    // The first server is the default; the rest are tried in order when it fails or is refused.
    update_servers: Object.freeze([...source.update_servers]),
    languages: productLanguages,
    official_website: source.official_website,
    brand: "marlow",
    software_tag: "mw_kelp_mac",
  });
}

export function buildProductTables(source: BuildSettings): Record<ProductLanguage, ProductTable> {
  checkSettings(settingsRules, source);
  const tables = {} as Record<ProductLanguage, ProductTable>;
  for (const language of productLanguages) {
    const site = source.locale_sites[language];
    tables[language] = Object.freeze({
      app_name: APP_NAME,
      app_domain: "Marlow",
      app_name_nodomain: "Sonalis",
      link_installed: `${site}/thankyou/install-sonara-mac/`,
      link_terms: `${site}/terms-and-conditions/`,
      link_privacy: `${site}/privacy-policy/`,
    });
  }
  return Object.freeze(tables);
}

export const productConfig = buildProductConfig(settings);
export const productTables = buildProductTables(settings);
export const timeServerUrl = timeServer(settings.time_server);
