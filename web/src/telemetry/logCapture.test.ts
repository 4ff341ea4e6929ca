import { afterEach, describe, expect, it, vi } from "vitest";
import { createLogCapture } from "./logCapture";
import { LINE_LIMIT, logLine, logTime } from "./logText";
import { restoreConsole } from "./testing/run";

const LINE_START = /^\[\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}:\d{1,3}\]/;

function named() {}

describe("log line text", () => {
  it("writes the local time with plain numbers", () => {
    expect(logTime(new Date(2026, 0, 5, 9, 3, 7, 42))).toBe("2026-1-5 9:3:7:42");
    expect(logTime(new Date(2026, 11, 31, 23, 59, 59, 999))).toBe("2026-12-31 23:59:59:999");
    expect(
      logLine("info", ["install path", "/Applications/Marlow Sonara.app"], new Date(2026, 0, 5, 9, 3, 7, 42)),
    ).toBe("[2026-1-5 9:3:7:42][info] install path /Applications/Marlow Sonara.app");
  });

  it.each<[string, unknown[], string]>([
    ["text, number and error", ["a", 2, new Error("x")], "a 2 [Error: x]"],
    ["absent values and booleans", ["proxy", undefined, true], "proxy  true"],
    ["a big integer", [12n], "12n"],
    ["functions, named and anonymous", [named, () => {}], "[Function: named] [Function: λ]"],
    ["null and arrays", [null, [1, "a"]], 'null [1,"a"]'],
    ["a map inside an object", [{ m: new Map([["k", 1]]) }], '{"m":{"k":1}}'],
    [
      "a set and a byte buffer inside an object",
      [{ s: new Set([1, 2]), b: new ArrayBuffer(8) }],
      '{"s":[1,2],"b":{"type":"ArrayBuffer","byteLength":8}}',
    ],
    [
      "errors, functions and big integers inside an object",
      [{ e: new Error("y"), f: named, n: 5n }],
      '{"e":"[Error: y]","f":"[Function: named]","n":"5n"}',
    ],
    ["a map logged directly", [new Map([["k", [1]]])], '{"k":[1]}'],
  ])("writes %s", (_case, values, message) => {
    expect(logLine("warn", values, new Date(2026, 0, 5, 9, 3, 7, 42))).toBe(`[2026-1-5 9:3:7:42][warn] ${message}`);
  });

  it("holds at most a line's limit of a value that shares its parts, and of a long text", () => {
    // Two million leaves from twenty-one arrays, as nested YAML aliases give.
    let shared: unknown = ["leaf"];
    for (let level = 0; level < 20; level += 1) shared = { a: shared, b: shared };
    const lines = [logLine("info", ["install info", shared]), logLine("log", ["x".repeat(3 * LINE_LIMIT)])];
    for (const line of lines) {
      expect(line.length).toBeLessThan(LINE_LIMIT + 100);
      expect(line).toMatch(/… \[cut from \d+ characters\]$/);
    }
    expect(lines[0]).toMatch(/\[info\] install info \{"a":\{"a":/);
  });

  it("still writes an object that refers to itself", () => {
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    expect(logLine("log", ["state", cycle])).toMatch(/\[log\] state \[object Object\]$/);
  });
});

describe("log capture", () => {
  afterEach(() => {
    restoreConsole();
    vi.restoreAllMocks();
  });

  async function capture() {
    const capture = createLogCapture();
    capture.install();
    return capture;
  }

  it("passes every call to the console's own output first, then appends its line", async () => {
    const seen: { level: string; values: unknown[]; bufferLength: number }[] = [];
    let buffer: string[] = [];
    for (const level of ["log", "error", "info", "warn", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
        seen.push({ level, values, bufferLength: buffer.length });
      });
    }
    const { logs } = await capture();
    buffer = logs;
    const error = new Error("x");
    console.warn("a", 2, error);
    console.log("download output", "/tmp/installer-2.4.1.zip");
    console.error("installer fail", "InstallError: disk full");
    console.info("install info", { version: "2.4.1" });
    console.debug("probe");

    expect(seen[0]).toEqual({ level: "warn", values: ["a", 2, error], bufferLength: 1 });
    expect(seen.map((call) => call.level)).toEqual(["warn", "log", "error", "info", "debug"]);
    expect(logs[0]).toBe("installer log");
    expect(logs.slice(1).map((line) => line.replace(LINE_START, ""))).toEqual([
      "[warn] a 2 [Error: x]",
      "[log] download output /tmp/installer-2.4.1.zip",
      "[error] installer fail InstallError: disk full",
      '[info] install info {"version":"2.4.1"}',
      "[debug] probe",
    ]);
    expect(logs[1]).toMatch(LINE_START);
  });

  it("appends a global line for an uncaught error", async () => {
    const { logs } = await capture();
    window.dispatchEvent(new ErrorEvent("error", { error: new Error("boom"), message: "Uncaught Error: boom" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    expect(logs.slice(-2).map((line) => line.replace(LINE_START, ""))).toEqual(["[global] [Error: boom]", "[global] "]);
  });
});
