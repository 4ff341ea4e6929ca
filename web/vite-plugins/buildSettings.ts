import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { checkSettingValue, checkSettings, type SettingsRules } from "../src/engine/settingsRules";

function readJson(file: string, what: string): unknown {
  let text: string;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    throw new Error(`cannot read the ${what} ${file}: ${(error as Error).message}`, { cause: error });
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`the ${what} ${file} is not JSON: ${(error as Error).message}`, { cause: error });
  }
}

function inFile(file: string, check: () => void): void {
  try {
    check();
  } catch (error) {
    throw new Error(`${file}: ${(error as Error).message}`, { cause: error });
  }
}

/**
 * Reads the build settings and the installer's version, checks them by the
 * rules the native build applies too, and gives the page both as modules:
 * "@build-settings" and "@installer-version". Checking here, when the config
 * loads, makes a broken setting fail the build instead of a user's window.
 */
export function buildSettings(files: { settings: string; rules: string; version: string }): Plugin {
  const rules = readJson(files.rules, "settings rules") as SettingsRules;
  const settings = readJson(files.settings, "build settings");
  inFile(files.settings, () => checkSettings(rules, settings));
  const version = readFileSync(files.version, "utf8").trim();
  inFile(files.version, () => checkSettingValue(rules, "version", "installer version", version));
  const modules: Record<string, string> = {
    "@build-settings": `export default ${JSON.stringify(settings)};\n`,
    "@installer-version": `export default ${JSON.stringify(version)};\n`,
  };
  return {
    name: "build-settings",
    enforce: "pre",
    resolveId(id) {
      return id in modules ? `\0${id}` : undefined;
    },
    load(id) {
      if (!id.startsWith("\0")) return undefined;
      const name = id.slice(1);
      if (!(name in modules)) return undefined;
      this.addWatchFile(files.settings);
      this.addWatchFile(files.version);
      return modules[name];
    },
  };
}
