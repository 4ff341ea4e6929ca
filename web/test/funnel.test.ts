// The funnel script against the real Parse Server, on usage events saved by
// the installer's own analytics client.
import settings from "@build-settings";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { main } from "../../scripts/funnel.mjs";
import { startParseServer, type RunningParseServer } from "../../tests/servers/parse-server.mjs";
import type { ReleaseInfo } from "../src/engine/releaseInfo";
import { createTelemetry, type TelemetryServers } from "../src/telemetry";
import { answerLikeTheMachine } from "../src/telemetry/testing/run";

let parse: RunningParseServer;
const folder = mkdtempSync(join(tmpdir(), "funnel-"));

const release: ReleaseInfo = { version: "2.4.1", path: "a.zip", sha512: "c2hhNTEy" } as ReleaseInfo;

type Sent = [event: string, day: string, fields?: Record<string, string>];

/** One installer run on its own machine, its events saved through the page's analytics client one by one. */
async function machineRun(machine: string, language: string, events: Sent[]): Promise<void> {
  const shell = answerLikeTheMachine();
  shell.fakeCommand("machine_uid", () => machine);
  let now = 0;
  const source = {
    info: release,
    fetchInfo: async () => release,
    fetchingInfoForEvent: false,
    get safeDate() {
      return now;
    },
  };
  const servers: Partial<TelemetryServers> = { parseServer: parse.url, parseBackupServer: parse.url };
  const telemetry = createTelemetry({ release: source, language: () => language, shell: shell.pageShell, servers });
  for (const [index, [event, day, fields]] of events.entries()) {
    now = Date.parse(`2026-12-${day}T09:00:0${index}.000Z`);
    telemetry.sendParse(event, fields);
    await waitForStored(machine, index + 1);
  }
}

async function query(where: Record<string, unknown>): Promise<unknown[]> {
  const search = new URLSearchParams({ where: JSON.stringify(where) });
  const response = await fetch(`${parse.url}/classes/KelpEvent?${search}`, {
    headers: { "X-Parse-Application-Id": parse.appId, "X-Parse-Master-Key": parse.masterKey },
  });
  return ((await response.json()) as { results: unknown[] }).results;
}

async function waitForStored(machine: string, count: number): Promise<void> {
  while ((await query({ userID: machine })).length < count) await new Promise((resolve) => setTimeout(resolve, 50));
}

async function runFunnel(
  args: string[],
  env: Record<string, string | undefined> = {},
): Promise<{ table: string; svg: string }> {
  const svgFile = join(folder, `funnel-${Math.random().toString(36).slice(2)}.svg`);
  const written: string[] = [];
  const write = vi.spyOn(process.stdout, "write").mockImplementation((chunk) => {
    written.push(String(chunk));
    return true;
  });
  vi.spyOn(process.stderr, "write").mockImplementation(() => true);
  try {
    await main(["--svg", svgFile, ...args], {
      PARSE_URL: parse.url,
      APP_ID: parse.appId,
      MASTER_KEY: parse.masterKey,
      ...env,
    });
  } finally {
    write.mockRestore();
    vi.restoreAllMocks();
  }
  return { table: written.join(""), svg: readFileSync(svgFile, "utf8") };
}

beforeAll(async () => {
  parse = await startParseServer({ appId: settings.parse_application_id });
  // Three machines over two days: one installs and opens the product; one
  // fails at the download, retries and installs; one only looks. The third
  // picked a language whose name is markup, as anyone may post it.
  await machineRun("machine-a", "en", [
    ["OpenInstallationPackage", "01"],
    ["StartInstall", "01", { eventInfo: "/Applications", eventInfo1: "no" }],
    ["InstallSuccess", "01", { eventInfo: "12" }],
    ["OpenApp", "01"],
  ]);
  await machineRun("machine-b", "de", [
    ["OpenInstallationPackage", "01"],
    ["OpenInstallationPackage", "01"],
    ["StartInstall", "01"],
    ["InstallFail", "01", { error: "Failed to download | the installer", setp: "download" }],
    ["StartInstall", "02"],
    ["InstallSuccess", "02"],
    ["SelectLanguage", "02", { eventInfo: "de" }],
  ]);
  await machineRun("machine-c", "<b>ja</b>", [["OpenInstallationPackage", "02"]]);
}, 180000);

afterAll(async () => {
  await parse?.stop();
}, 30000);

describe("the install funnel", () => {
  it("counts machines, not events, by step, day, language and failure step", async () => {
    const { table } = await runFunnel([]);
    expect(table).toContain("3 machines.");
    expect(table).toContain("| OpenInstallationPackage | 3 | 100% | – |");
    expect(table).toContain("| StartInstall | 2 | 67% | 67% |");
    expect(table).toContain("| InstallSuccess | 2 | 67% | 100% |");
    expect(table).toContain("| OpenApp | 1 | 33% | 50% |");
    // A machine belongs to the day it first showed up.
    expect(table).toContain("| 2026-12-01 | 2 | 2 | 2 | 1 | 50% |");
    expect(table).toContain("| 2026-12-02 | 1 | 0 | 0 | 0 | 0% |");
    expect(table).toContain("| de | 1 | 1 | 1 | 0 | 0% |");
    expect(table).toContain("| en | 1 | 1 | 1 | 1 | 100% |");
    expect(table).toContain("| download | 1 | 1 | Failed to download \\| the installer |");
  });

  it("narrows to the days asked for", async () => {
    const { table } = await runFunnel(["--since", "2026-12-02", "--until", "2026-12-03"]);
    expect(table).toContain("(2026-12-02 to 2026-12-03)");
    expect(table).toContain("2 machines.");
    expect(table).toContain("| OpenInstallationPackage | 1 | 100% | – |");
    expect(table).toContain("| StartInstall | 1 | 100% | 100% |");
    expect(table).not.toContain("2026-12-01");
  });

  it("draws a picture that is well-formed SVG, with what others posted kept as text", async () => {
    const { svg } = await runFunnel([]);
    const picture = new DOMParser().parseFromString(svg, "image/svg+xml");
    expect(picture.querySelector("parsererror")).toBeNull();
    expect(picture.documentElement.tagName).toBe("svg");
    expect(picture.querySelector("b")).toBeNull();
    const texts = [...picture.querySelectorAll("text")].map((text) => text.textContent);
    expect(texts).toContain("<b>ja</b>");
    expect(texts).toContain("2026-12-01");
    expect(texts).toContain("download");
    expect(texts).toContain("1 (1 installed later)");
  });

  it.each([
    [["--since", "yesterday"], {}, '--since must be a day (YYYY-MM-DD) or a time, not "yesterday"'],
    [[], { APP_ID: "not-this-application" }, "answered 403"],
    [[], { PARSE_URL: "http://127.0.0.1:9/parse" }, "cannot reach the Parse Server at http://127.0.0.1:9/parse"],
  ])("fails with a clear error for %j %j", async (args, env, message) => {
    const failure = await runFunnel(args, env).then(
      () => undefined,
      (error: unknown) => error as Error,
    );
    expect(failure?.message).toContain(message);
    expect(failure?.message).not.toContain(parse.masterKey);
  });
});
