import settings from "@build-settings";
import { describe, expect, it } from "vitest";
import { buildProductConfig, buildProductTables, productConfig, productTables, timeServer } from "./config";

describe("product configuration", () => {
  it("is built from the build settings", () => {
    expect(productConfig).toMatchObject({
      app_name: "Marlow Sonara",
      update_servers: settings.update_servers,
      feedback_server: settings.feedback_server,
      parse_server: settings.parse_server,
      parse_event_name: "KelpEvent",
      languages: ["en", "de", "fr", "hk", "ja"],
      brand: "marlow",
      software_tag: "mw_kelp_mac",
    });
    expect(productTables.de).toEqual({
      app_name: "Marlow Sonara",
      app_domain: "Marlow",
      app_name_nodomain: "Sonalis",
      link_installed: "https://www.marlowsonara.de/thankyou/install-sonara-mac/",
      link_terms: "https://www.marlowsonara.de/terms-and-conditions/",
      link_privacy: "https://www.marlowsonara.de/privacy-policy/",
    });
    expect(productTables.hk.link_terms).toBe(productTables.en.link_terms);
  });

  it.each([
    [
      "update_servers",
      ["https://u.example/a", "https://u.example/b/"],
      'update_servers[1] = "https://u.example/b/" must be an http or https URL with no trailing "/"',
    ],
    [
      "update_servers",
      ["u.example/sonara-update-mac"],
      'update_servers[0] = "u.example/sonara-update-mac" must be an http or https URL',
    ],
    ["update_servers", [], "update_servers must hold at least 1 item(s)"],
    ["update_servers", "https://u.example/a", 'update_servers = "https://u.example/a" must be a list'],
    [
      "update_servers",
      ["https://u.example/a", "https://u.example/a"],
      'update_servers[1] = "https://u.example/a" is listed twice',
    ],
    ["feedback_server", "https://f.example/", 'feedback_server = "https://f.example/" must be an origin'],
    ["feedback_server", "https://f.example/api", "must be an origin"],
    [
      "parse_server",
      "https://a.example/parse/",
      'parse_server = "https://a.example/parse/" must be an http or https URL ending in "/parse"',
    ],
    ["parse_server", "https://a.example", 'must be an http or https URL ending in "/parse"'],
  ])("refuses %s = %s", (key, value, message) => {
    expect(() => buildProductConfig({ ...settings, [key]: value })).toThrow(message);
  });

  it("refuses a locale site with a path", () => {
    const locale_sites = { ...settings.locale_sites, fr: "https://www.marlowsonara.fr/fr/" };
    expect(() => buildProductTables({ ...settings, locale_sites })).toThrow("build setting locale_sites.fr");
  });

  it.each([
    ["https://www.marlowsonara.com", "https://www.marlowsonara.com"],
    ["http://127.0.0.1:47100", "http://127.0.0.1:47100"],
    ["http://localhost:8080", "http://localhost:8080"],
    [null, null],
    [undefined, null],
  ])("takes the time server %s", (value, taken) => {
    expect(timeServer(value)).toBe(taken);
  });

  it.each(["http://www.example.com", "http://127.0.0.1.example.com", "ftp://127.0.0.1", "www.example.com", ""])(
    "refuses the time server %s",
    (value) => {
      expect(() => timeServer(value)).toThrow("build setting time_server");
    },
  );
});
