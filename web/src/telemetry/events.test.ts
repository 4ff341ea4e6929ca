import settings from "@build-settings";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFailingServer, type FailingServer } from "../../../tests/servers/failing-server.mjs";
import { startFeedbackSink, type FeedbackSink } from "../../../tests/servers/feedback-sink.mjs";
import { freePort } from "../../../tests/servers/free-port.mjs";
import { startServer } from "../../test/local-http-server";
import { MacInstallerEngine } from "../engine";
import { createAnalytics } from "./analytics";
import { createTelemetry, type TelemetryServers } from "./index";
import { telemetryServers } from "./servers";
import { useParseServer } from "./testing/parsePeer";
import { startReleaseServer, type ReleaseServer } from "./testing/releaseServer";
import { answerLikeTheMachine, eventually, restoreConsole, useUpdateServer } from "./testing/run";

const parse = useParseServer();
let release: ReleaseServer;
let failing: FailingServer;
let sink: FeedbackSink;
let deadEndpoint: string;
let testNumber = 0;
/** Each test's events carry a user id of their own, so queries see only that test's objects. */
let userID = "";

beforeAll(async () => {
  [release, failing, sink] = await Promise.all([
    startReleaseServer("2.4.1"),
    startFailingServer(),
    startFeedbackSink(),
  ]);
  deadEndpoint = `http://127.0.0.1:${await freePort()}/parse`;
});

afterAll(async () => {
  await Promise.all([release?.stop(), failing?.stop(), sink?.stop()]);
});

beforeEach(() => {
  localStorage.clear();
  useUpdateServer(release.url);
  failing.requests.length = 0;
  sink.clear();
  testNumber += 1;
  userID = `machine-${testNumber}-${Date.now()}`;
});

afterEach(() => {
  vi.restoreAllMocks();
  restoreConsole();
});

async function startRun(servers: Partial<TelemetryServers> = {}) {
  const shell = answerLikeTheMachine();
  shell.fakeCommand("machine_uid", () => userID);
  const engine: MacInstallerEngine = new MacInstallerEngine(shell.pageShell, (report) =>
    telemetry.sendEngineReport(report),
  );
  const telemetry = createTelemetry({
    release: engine,
    language: () => "de",
    shell: shell.pageShell,
    servers: { parseServer: parse.url, parseBackupServer: parse.url, feedbackServer: sink.url, ...servers },
  });
  return { shell, telemetry, engine };
}

const storedEvents = (where: Record<string, unknown> = {}) => parse.find("KelpEvent", { userID, ...where });
const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("usage events on the analytics server", () => {
  it("stores the record's context fields, leaves out empty caller fields and cuts long ones to 900 characters", async () => {
    const { telemetry, engine } = await startRun();
    vi.spyOn(engine, "safeDate", "get").mockImplementation(() => Date.now() + 10000);
    const before = Date.now();
    telemetry.sendParse("InstallFail", {
      error: "x".repeat(901),
      setp: "download",
      eventInfo2: "",
      eventInfo3: undefined,
    });
    const [stored] = await eventually(
      "the stored event",
      () => storedEvents(),
      (found) => found.length === 1,
    );
    const after = Date.now();

    expect(stored).toMatchObject({
      event: "InstallFail",
      name: "Marlow Sonara",
      os: "mac",
      osVersion: "14.4.1",
      version: "2.4.1",
      installerVersion: "0.1.9",
      userID,
      language: "de",
      device: "MacBookPro18,3",
      error: "x".repeat(900),
      setp: "download",
    });
    expect(stored).not.toHaveProperty("eventInfo2");
    expect(stored).not.toHaveProperty("eventInfo3");
    // The corrected clock, 10 s ahead of the local one here.
    expect(stored.eventTime).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(stored.eventTime)).toBeGreaterThanOrEqual(before + 10000);
    expect(Date.parse(stored.eventTime)).toBeLessThanOrEqual(after + 10000);
  });

  it("uses the fallback user id, with a warning, while machine_uid fails, and keeps an id once known", async () => {
    const { telemetry, shell } = await startRun();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    shell.fakeCommand("machine_uid", () => {
      throw "no hardware uuid";
    });
    telemetry.sendParse("SelectLanguage", { eventInfo: userID });
    const [stored] = await eventually(
      "the event",
      () => parse.find("KelpEvent", { eventInfo: userID }),
      (found) => found.length === 1,
    );
    expect(stored.userID).toBe("0000-0000-0000-0000");
    expect(warn).toHaveBeenCalledWith("machine_uid", expect.objectContaining({ message: "no hardware uuid" }));

    shell.fakeCommand("machine_uid", () => null);
    expect(await telemetry.getMachineUid()).toBe("0000-0000-0000-0000");
    // Callers while the question is out share it.
    let asked = 0;
    shell.fakeCommand("machine_uid", () => {
      asked += 1;
      return "C0FFEE00-1111-2222-3333-444455556666";
    });
    const together = await Promise.all([
      telemetry.getMachineUid(),
      telemetry.getMachineUid(),
      telemetry.getMachineUid(),
    ]);
    expect(together).toEqual(Array(3).fill("C0FFEE00-1111-2222-3333-444455556666"));
    expect(asked).toBe(1);
    shell.fakeCommand("machine_uid", () => {
      throw "gone";
    });
    expect(await telemetry.getMachineUid()).toBe("C0FFEE00-1111-2222-3333-444455556666");
  });

  it("sends the first-open event on the machine's first run only", async () => {
    const first = await startRun();
    first.telemetry.sendStartEvents();
    await eventually(
      "the first run's events",
      () => storedEvents(),
      (found) => found.length === 2,
    );
    expect(localStorage.getItem("first_open_uninstaller")).toBe("yes");

    const second = await startRun();
    second.telemetry.sendStartEvents();
    await eventually(
      "the second run's event",
      () => storedEvents(),
      (found) => found.length === 3,
    );
    await settle(500);
    const names = (await storedEvents()).map((event) => event.event).sort();
    expect(names).toEqual(["FirstOpenInstallationPackage", "OpenInstallationPackage", "OpenInstallationPackage"]);
  });
});

describe("failing analytics endpoints", () => {
  it("tries a primary endpoint that answers 503 five times, then saves on the backup, where later events go directly", async () => {
    const { telemetry } = await startRun({ parseServer: `${failing.url}/parse` });
    telemetry.sendParse("SelectLanguage", { eventInfo: "de" });
    await eventually(
      "the event on the backup",
      () => storedEvents({ event: "SelectLanguage" }),
      (found) => found.length === 1,
    );
    expect(failing.requests).toHaveLength(5);

    // What went over the wire, every time.
    const installationId = localStorage.getItem(`Parse/${settings.parse_application_id}/installationId`);
    expect(installationId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    for (const request of failing.requests) {
      expect(request).toMatchObject({ method: "POST", path: "/parse/classes/KelpEvent" });
      expect(request.headers["content-type"]).toBe("text/plain");
      const body = JSON.parse(request.body) as Record<string, string>;
      expect(Object.keys(body)).toEqual([
        "event",
        "name",
        "os",
        "osVersion",
        "version",
        "installerVersion",
        "userID",
        "language",
        "device",
        "eventTime",
        "eventInfo",
        "_ApplicationId",
        "_ClientVersion",
        "_InstallationId",
      ]);
      expect(body).toMatchObject({
        _ApplicationId: settings.parse_application_id,
        _ClientVersion: `js-installer-${readFileSync(resolve(__dirname, "../../../VERSION"), "utf8").trim()}`,
        _InstallationId: installationId,
      });
    }

    telemetry.sendParse("ClickPrivacyPolicy", { eventInfo: "https://www.marlowsonara.com/privacy-policy/" });
    await eventually(
      "the later event",
      () => storedEvents({ event: "ClickPrivacyPolicy" }),
      (found) => found.length === 1,
    );
    expect(failing.requests).toHaveLength(5);
  });

  it("sends one error report per event when both endpoints fail", async () => {
    const { telemetry } = await startRun({ parseServer: deadEndpoint, parseBackupServer: `${failing.url}/parse` });
    // One after the other: an event that fails on the primary endpoint after
    // another one has switched to the backup is reported without trying it.
    telemetry.sendParse("StartInstall", { eventInfo: "/Applications", eventInfo1: "no" });
    await eventually(
      "the first error report",
      () => sink.records,
      (found) => found.length === 1,
    );
    telemetry.sendParse("InstallingClickQuit");
    const reports = await eventually(
      "two error reports",
      () => sink.records,
      (found) => found.length === 2,
    );
    await settle(300);
    expect(sink.records).toHaveLength(2);

    const byEvent = new Map(reports.map((report) => [JSON.parse(report.body).event as string, report]));
    for (const [event, report] of byEvent) {
      expect(report.path).toBe("/parse/error/");
      expect(report.headers["content-type"]).toBe("text/plain;charset=UTF-8");
      const body = JSON.parse(report.body) as Record<string, unknown>;
      expect(Object.keys(body)).toEqual([
        "data",
        "error",
        "userID",
        "os",
        "os_version",
        "product",
        "version",
        "installerVersion",
        "event",
      ]);
      expect(body).toMatchObject({
        error: "ParseError: 107 Received an error with invalid JSON from Parse: Service Unavailable",
        userID,
        os: "mac",
        os_version: "14.4.1",
        product: "Marlow Sonara",
        version: "2.4.1",
        installerVersion: "0.1.9",
      });
      expect(typeof body.data).toBe("string");
      expect(JSON.parse(body.data as string)).toMatchObject({ event, userID, version: "2.4.1" });
    }
    expect([...byEvent.keys()].sort()).toEqual(["InstallingClickQuit", "StartInstall"]);
  });

  it.each([
    ["no answer", () => deadEndpoint, "className", /^ParseError: 100 XMLHttpRequest failed: /],
    [
      "an answer that is not JSON",
      () => `${failing.url}/parse`,
      "className",
      /^ParseError: 107 Received an error with invalid JSON from Parse: Service Unavailable$/,
    ],
    ["the server's JSON error", () => parse.url, "_User", /^ParseError: 200 bad or missing username$/],
  ])("words a failed save after %s in the client's error form", async (_case, endpoint, className, expected) => {
    const analytics = createAnalytics(telemetryServers({ parseServer: endpoint() }));
    const error = await analytics.saveObject(className === "className" ? "KelpEvent" : className, {}).then(
      () => undefined,
      (failure: unknown) => failure,
    );
    expect(String(error)).toMatch(expected);
  });
});

describe("a 2xx answer that is not the object the server would send", () => {
  it.each([
    [200, ""],
    [201, "created"],
    [201, "null"],
    [204, ""],
  ])("with status %d and body %j ends the save: no backup, no report", async (status, body) => {
    const [odd, backup] = await Promise.all([
      startServer((_request, response) => response.writeHead(status).end(body)),
      startServer((_request, response) => response.writeHead(503).end()),
    ]);
    try {
      const { telemetry } = await startRun({
        parseServer: `${odd.url}/parse`,
        parseBackupServer: `${backup.url}/parse`,
      });
      telemetry.sendParse("SelectLanguage", { eventInfo: "de" });
      await eventually(
        "the save",
        () => odd.requests.length,
        (count) => count === 1,
      );
      await settle(500);
      expect(odd.requests).toEqual(["POST /parse/classes/KelpEvent"]);
      expect(backup.requests).toEqual([]);
      expect(sink.records).toEqual([]);
    } finally {
      await Promise.all([odd.close(), backup.close()]);
    }
  });
});

describe("an event without a trusted release or system facts", () => {
  it("fetches the description once, carries no version and is saved on the primary endpoint while the update server is down", async () => {
    useUpdateServer(failing.url);
    const { telemetry } = await startRun({ parseBackupServer: deadEndpoint });
    telemetry.sendParse("ClickLicenseAgreement", { eventInfo: "https://www.marlowsonara.com/terms-and-conditions/" });
    // The record's fetch fails once; its failure event fetches nothing.
    const [stored] = await eventually(
      "the event",
      () => storedEvents({ event: "ClickLicenseAgreement" }),
      (found) => found.length === 1,
    );
    const failures = await eventually(
      "the failure event",
      () => storedEvents({ event: "ServerRequestFailed" }),
      (found) => found.length === 1,
    );
    await settle(1500);
    expect(failing.requests.map((request) => `${request.method} ${request.path}`)).toEqual(["GET /latest-mac.yml"]);
    expect(stored).toMatchObject({ version: "", language: "de", userID });
    expect(failures[0]).toMatchObject({ eventInfo: failing.url, eventInfo1: "fetch_info", version: "" });
    expect(failures[0].eventInfo2).toContain("fetch info fail code 503");
    expect(await storedEvents({ event: "ServerRequestFailed" })).toHaveLength(1);
    expect(sink.records).toEqual([]);
  });

  it("goes to the primary endpoint when the description is refused, and so do the events sent on", async () => {
    // The backup answers 503: an event sent there would end as an error report.
    const { telemetry, shell } = await startRun({ parseBackupServer: `${failing.url}/parse` });
    shell.fakeCommand("trust_release", () => {
      throw "the signature is by an unknown key";
    });
    telemetry.sendStartEvents();
    telemetry.sendParse("StartInstall", { eventInfo: "/Applications", eventInfo1: "no" });
    const names = ["FirstOpenInstallationPackage", "OpenInstallationPackage", "StartInstall"];
    const stored = await eventually(
      "the events",
      () => storedEvents({ event: { $in: names } }),
      (found) => found.length === 3,
    );
    expect(stored.map((event) => event.event).sort()).toEqual(names);
    for (const event of stored) expect(event.version).toBe("");
    expect(failing.requests).toEqual([]);
    expect(sink.records).toEqual([]);
  });

  it("still goes when the native side cannot tell the system", async () => {
    const { telemetry, shell } = await startRun();
    shell.fakeCommand("get_system_info", () => {
      throw "not available";
    });
    telemetry.sendParse("SelectLanguage", { eventInfo: userID });
    const [stored] = await eventually(
      "the event",
      () => parse.find("KelpEvent", { eventInfo: userID }),
      (found) => found.length === 1,
    );
    expect(stored).toMatchObject({ osVersion: "", device: "unknown", installerVersion: "0.1.9", version: "2.4.1" });
  });
});
