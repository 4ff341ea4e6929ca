// The build settings' rules (config/settings-rules.json) applied to a
// settings record. The native build applies the same file in CMake; the page
// applies it when it is built and again when it loads, so a setting that
// would break a URL the page builds never reaches a user's window.

export interface SettingKind {
  /** The JSON type of the value: "string" unless said otherwise. */
  readonly json?: "string" | "number";
  readonly pattern: string;
  readonly length?: number;
  readonly rule: string;
}

export interface SettingRule {
  readonly kind: string;
  /** A list of values of the kind; at least `min_items` of them, each once when `unique`. */
  readonly list?: boolean;
  readonly min_items?: number;
  readonly unique?: boolean;
  /** The key may be left out, or be null: both mean none. */
  readonly optional?: boolean;
  /** A record with exactly these keys, each a value of the kind. */
  readonly keys?: readonly string[];
}

export interface SettingsRules {
  readonly kinds: Readonly<Record<string, SettingKind>>;
  readonly settings: Readonly<Record<string, SettingRule>>;
}

function describe(value: unknown): string {
  return typeof value === "string" ? `"${value}"` : (JSON.stringify(value) ?? String(value));
}

function settingError(key: string, message: string): Error {
  return new Error(`build setting ${key} ${message}`);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Checks one value against its kind; throws naming the key. */
export function checkSettingValue(rules: SettingsRules, kindName: string, key: string, value: unknown): void {
  const kind = rules.kinds[kindName];
  if (!kind) throw settingError(key, `has the unknown kind "${kindName}" in the rules`);
  const text = typeof value === (kind.json ?? "string") ? String(value) : undefined;
  if (
    text === undefined ||
    !new RegExp(kind.pattern).test(text) ||
    (kind.length !== undefined && text.length !== kind.length)
  ) {
    throw settingError(key, `= ${describe(value)} ${kind.rule}`);
  }
}

/**
 * Throws a clear error naming the first setting that is missing, unknown or
 * breaks its rule. The order is the same as the native build's: unknown keys
 * in the file's order, then every rule in the rules' order.
 */
export function checkSettings(rules: SettingsRules, settings: unknown): void {
  if (!isRecord(settings)) throw new Error("the build settings must be a JSON object");
  for (const key of Object.keys(settings)) {
    if (!(key in rules.settings)) throw settingError(key, "is not a setting (a misspelt name?)");
  }
  for (const [key, rule] of Object.entries(rules.settings)) {
    if (rule.optional && (!(key in settings) || settings[key] === null)) continue;
    if (!(key in settings)) throw settingError(key, "is missing");
    const value = settings[key];
    if (rule.list) {
      if (!Array.isArray(value)) throw settingError(key, `= ${describe(value)} must be a list`);
      if (value.length < (rule.min_items ?? 0)) throw settingError(key, `must hold at least ${rule.min_items} item(s)`);
      value.forEach((item, index) => {
        checkSettingValue(rules, rule.kind, `${key}[${index}]`, item);
        if (rule.unique && value.indexOf(item) !== index)
          throw settingError(`${key}[${index}]`, `= ${describe(item)} is listed twice`);
      });
    } else if (rule.keys) {
      if (!isRecord(value)) throw settingError(key, `= ${describe(value)} must be a record of ${rule.keys.join(", ")}`);
      for (const name of Object.keys(value)) {
        if (!rule.keys.includes(name)) throw settingError(`${key}.${name}`, "is not a setting (a misspelt name?)");
      }
      for (const name of rule.keys) {
        if (!(name in value)) throw settingError(`${key}.${name}`, "is missing");
        checkSettingValue(rules, rule.kind, `${key}.${name}`, value[name]);
      }
    } else {
      checkSettingValue(rules, rule.kind, key, value);
    }
  }
}
