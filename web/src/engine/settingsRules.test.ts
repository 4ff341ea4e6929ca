// The two readers of the settings rules: the page's (at its build and when it
// loads) and the native build's (CMake). A settings file must pass or fail
// both, with the same words.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { buildSettings } from "../../vite-plugins/buildSettings";
import { checkSettings, type SettingsRules } from "./settingsRules";

const root = resolve(__dirname, "../../..");
const rules = JSON.parse(readFileSync(join(root, "config/settings-rules.json"), "utf8")) as SettingsRules;
const loopback = JSON.parse(readFileSync(join(root, "config/loopback.json"), "utf8")) as Record<string, unknown>;
const folder = mkdtempSync(join(tmpdir(), "settings-rules-"));

function settingsFile(name: string, settings: unknown): string {
  const file = join(folder, `${name}.json`);
  writeFileSync(file, JSON.stringify(settings, null, 2));
  return file;
}

/** The native build's verdict: undefined when it passes, else its message on one line. */
function nativeVerdict(file: string): string | undefined {
  try {
    execFileSync("cmake", [`-DSETTINGS=${file}`, "-P", join(root, "cmake/settings_rules.cmake")], { stdio: "pipe" });
    return undefined;
  } catch (error) {
    const output = String((error as { stderr: Buffer }).stderr).replace(/\s+/g, " ");
    return /CMake Error at \S+ \(message\): (.*?) Call Stack/.exec(output)?.[1] ?? output;
  }
}

function pageVerdict(settings: unknown): string | undefined {
  try {
    checkSettings(rules, settings);
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
}

const edits: [string, (settings: Record<string, unknown>) => void, string][] = [
  [
    "a trailing slash on an origin",
    (s) => (s.feedback_server = "http://127.0.0.1:47103/"),
    'build setting feedback_server = "http://127.0.0.1:47103/" must be an origin',
  ],
  [
    "a path on a locale site",
    (s) => (s.locale_sites = { ...(s.locale_sites as object), fr: "https://x.fr/fr" }),
    "build setting locale_sites.fr =",
  ],
  [
    "a locale site missing",
    (s) => (s.locale_sites = { en: "https://x.com" }),
    "build setting locale_sites.hk is missing",
  ],
  ["a misspelt key", (s) => (s.feedback_sever = s.feedback_server), "build setting feedback_sever is not a setting"],
  ["a missing key", (s) => delete s.parse_server, "build setting parse_server is missing"],
  [
    "a Parse endpoint with a trailing slash",
    (s) => (s.parse_backup_server = "http://127.0.0.1:47102/parse/"),
    "build setting parse_backup_server =",
  ],
  [
    "a base URL with a query",
    (s) => (s.update_servers = ["http://127.0.0.1:47100/mac?x=1"]),
    "build setting update_servers[0] =",
  ],
  [
    "an update server listed twice",
    (s) => (s.update_servers = ["http://127.0.0.1:1/a", "http://127.0.0.1:1/a"]),
    'build setting update_servers[1] = "http://127.0.0.1:1/a" is listed twice',
  ],
  ["no update server", (s) => (s.update_servers = []), "build setting update_servers must hold at least 1 item(s)"],
  [
    "a plain-http clock elsewhere",
    (s) => (s.time_server = "http://www.example.com"),
    'build setting time_server = "http://www.example.com" must be an https URL',
  ],
  [
    "a minimum version with a leading zero",
    (s) => (s.release_minimum_version = "1.02.0"),
    'build setting release_minimum_version = "1.02.0" must be a version',
  ],
  [
    "a limit as text",
    (s) => (s.http_stall_seconds = "60"),
    'build setting http_stall_seconds = "60" must be a positive whole number',
  ],
  [
    "a limit of zero",
    (s) => (s.http_low_speed_seconds = 0),
    "build setting http_low_speed_seconds = 0 must be a positive whole number",
  ],
  [
    "a short key",
    (s) => (s.release_public_keys = ["RWT3"]),
    'build setting release_public_keys[0] = "RWT3" must be the second line of a minisign public key',
  ],
  [
    "keys not in a list",
    (s) => (s.release_public_keys = "RWT3"),
    'build setting release_public_keys = "RWT3" must be a list',
  ],
  ["a quote in the bundle identifier", (s) => (s.bundle_identifier = 'com."x'), "build setting bundle_identifier ="],
  ["null for a server", (s) => (s.feedback_server = null), "build setting feedback_server = null"],
];

describe("build settings rules", () => {
  it("pass the shipped settings files in both builds", () => {
    for (const name of ["settings.json", "loopback.json"]) {
      const file = join(root, "config", name);
      expect([name, pageVerdict(JSON.parse(readFileSync(file, "utf8")))]).toEqual([name, undefined]);
      expect([name, nativeVerdict(file)]).toEqual([name, undefined]);
    }
  });

  it("take a clock server left out or null as none, in both builds", () => {
    for (const [name, edit] of [
      ["no-clock", (s: Record<string, unknown>) => delete s.time_server],
      ["null-clock", (s: Record<string, unknown>) => (s.time_server = null)],
    ] as const) {
      const settings = structuredClone(loopback);
      edit(settings);
      expect([name, pageVerdict(settings), nativeVerdict(settingsFile(name, settings))]).toEqual([
        name,
        undefined,
        undefined,
      ]);
    }
  });

  it.each(edits)("refuse %s with the same words in both builds", (name, edit, message) => {
    const settings = structuredClone(loopback);
    edit(settings);
    const file = settingsFile(name.replace(/\W+/g, "-"), settings);
    const page = pageVerdict(settings);
    expect(page).toContain(message);
    expect(nativeVerdict(file)).toBe(`${file}: ${page}`);
  });

  it("stop the page's build before anything is built, naming the file and the key", () => {
    const file = settingsFile("page-build", { ...loopback, feedback_server: "http://127.0.0.1:47103/" });
    const files = { settings: file, rules: join(root, "config/settings-rules.json"), version: join(root, "VERSION") };
    expect(() => buildSettings(files)).toThrow(
      `${file}: build setting feedback_server = "http://127.0.0.1:47103/" must be an origin`,
    );
    const version = join(folder, "VERSION");
    writeFileSync(version, "2.01\n");
    expect(() => buildSettings({ ...files, settings: join(root, "config/loopback.json"), version })).toThrow(
      `${version}: build setting installer version = "2.01" must be a version`,
    );
  });
});
