// The text of log lines: one line per console call, every value as text.

/**
 * The most one line holds. The failure report carries every line, and a
 * value that shares its parts (a YAML document of nested aliases, say) can
 * write out to hundreds of millions of characters from a few hundred bytes.
 */
export const LINE_LIMIT = 65536;

const CUT = "…";

/** Local time with every number in plain decimal: 2026-1-5 9:3:7:42. */
export function logTime(date: Date): string {
  return (
    `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()} ` +
    `${date.getHours()}:${date.getMinutes()}:${date.getSeconds()}:${date.getMilliseconds()}`
  );
}

function errorText(error: Error): string {
  return `[Error: ${error.message}]`;
}

function functionText(fn: { name: string }): string {
  return `[Function: ${fn.name || "λ"}]`;
}

/** Turns what JSON cannot write into something it can, the way a reader wants to see it. */
function readable(value: unknown): unknown {
  if (typeof value === "bigint") return `${value}n`;
  if (typeof value === "function") return functionText(value);
  if (value instanceof Error) return errorText(value);
  if (value instanceof Map) return Object.fromEntries(value);
  if (value instanceof Set) return [...value];
  if (value instanceof ArrayBuffer) return { type: "ArrayBuffer", byteLength: value.byteLength };
  return value;
}

/**
 * A JSON replacer that stops descending once about a line's worth of text is
 * written: whatever comes after is written as "…", so the work stays in
 * proportion to the line's limit, not to the value's size.
 */
function boundedReplacer(): (key: string, value: unknown) => unknown {
  let written = 0;
  return (key, value) => {
    if (written > LINE_LIMIT) return CUT;
    const shown = readable(value);
    written += key.length + (typeof shown === "object" && shown !== null ? 2 : String(shown).length + 3);
    return shown;
  };
}

/** The text of one logged value. */
export function valueText(value: unknown): string {
  switch (typeof value) {
    case "string":
      return value;
    case "number":
    case "boolean":
    case "symbol":
      return String(value);
    case "undefined":
      return "";
    case "bigint":
      return `${value}n`;
    case "function":
      return functionText(value);
  }
  if (value instanceof Error) return errorText(value);
  try {
    return JSON.stringify(value, boundedReplacer()) ?? "";
  } catch {
    // A cycle: the line still says what kind of thing was logged.
    return String(value);
  }
}

export function logLine(level: string, values: readonly unknown[], date = new Date()): string {
  const line = `[${logTime(date)}][${level}] ${values.map(valueText).join(" ")}`;
  return line.length > LINE_LIMIT ? `${line.slice(0, LINE_LIMIT)}${CUT} [cut from ${line.length} characters]` : line;
}
