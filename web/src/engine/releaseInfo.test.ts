import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  commandCalls,
  doubleShell,
  fakeCommand,
  httpCalls,
  releaseReader,
  resetShellDouble,
} from "../../test/shell-double";
import { closedPortUrl, startServer, type LocalServer } from "../../test/local-http-server";
import { MacInstallerEngine, type EngineOptions } from "./engine";
import { ReleaseTrustError } from "./errors";
import type { EngineReport } from "./reporter";

const RELEASE = "version: 1.2.3\npath: pkg/a.zip\nsha512: abc==\nreleaseDate: 2024-01-01\n";

/** The fields the native side reads from RELEASE. */
const READ = { version: "1.2.3", path: "pkg/a.zip", sha512: "abc==" };
const PORTAL = "<html><body>portal</body></html>";
const UNREADABLE = "invalid latest-mac.yml: not a YAML mapping";

const servers: LocalServer[] = [];
async function serve(status: number, body = RELEASE): Promise<LocalServer> {
  const server = await startServer((_request, response) => response.writeHead(status).end(body));
  servers.push(server);
  return server;
}

const reports: EngineReport[] = [];
const engineWith = (options: EngineOptions = {}) =>
  new MacInstallerEngine(doubleShell, (report) => reports.push(report), { signedReleases: false, ...options });

beforeEach(() => {
  resetShellDouble();
  fakeCommand("trust_release", releaseReader(new Map([[RELEASE, READ]])));
  reports.length = 0;
  localStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  await Promise.all(servers.splice(0).map((server) => server.close()));
});

describe("fetchInfo over the update servers", () => {
  it("fetches latest-mac.yml from the first server, keeps the fields the native side read, and asks for no signature", async () => {
    const server = await serve(200);
    const engine = engineWith({ updateServers: [server.url] });
    const info = await engine.fetchInfo();
    expect(info).toEqual(READ);
    expect(engine.info).toBe(info);
    expect(server.requests).toEqual(["GET /latest-mac.yml"]);
    expect(commandCalls.filter((call) => call.cmd === "trust_release")).toEqual([
      { cmd: "trust_release", args: { description: RELEASE, url: `${server.url}/latest-mac.yml` } },
    ]);
    expect(httpCalls[0].options.headers).toEqual({ "User-Agent": navigator.userAgent });
    expect(reports).toEqual([]);
  });

  it("rejects after one failure event when the only server fails", async () => {
    const server = await serve(500);
    const engine = engineWith({ updateServers: [server.url] });
    await expect(engine.fetchInfo()).rejects.toThrow(
      `fetch info fail code 500 url ${server.url}/latest-mac.yml message Internal Server Error`,
    );
    expect(reports.map((report) => report.kind)).toEqual(["serverRequestFailed"]);
    expect(engine.info).toBeUndefined();
  });

  it("fails over to the spare server and reports both", async () => {
    const broken = await serve(404, "not here");
    const spare = await serve(200);
    const engine = engineWith({ updateServers: [broken.url, spare.url] });
    await expect(engine.fetchInfo()).resolves.toMatchObject({ version: "1.2.3" });
    expect(reports).toEqual([
      {
        kind: "serverRequestFailed",
        server: broken.url,
        purpose: "fetch_info",
        message: `fetch info fail code 404 url ${broken.url}/latest-mac.yml message Not Found`,
      },
      { kind: "spareServerUsed", server: spare.url, purpose: "fetch_info" },
    ]);
    // A status answer is not a connection failure: no direct retry.
    expect(broken.requests).toHaveLength(1);
  });

  it("fails a server whose description the native side cannot read, and tries the next", async () => {
    const bad = await serve(200, PORTAL);
    const good = await serve(200);
    const engine = engineWith({ updateServers: [bad.url, good.url] });
    await expect(engine.fetchInfo()).resolves.toEqual(READ);
    expect(reports[0]).toEqual({
      kind: "serverRequestFailed",
      server: bad.url,
      purpose: "fetch_info",
      message: UNREADABLE,
    });
  });

  it("retries a refused connection once, directly, then moves on", async () => {
    const refused = await closedPortUrl();
    const good = await serve(200);
    const engine = engineWith({ updateServers: [refused, good.url] });
    await engine.fetchInfo();
    expect(httpCalls.map((call) => [call.url, call.options.proxy !== undefined])).toEqual([
      [`${refused}/latest-mac.yml`, false],
      [`${refused}/latest-mac.yml`, true],
      [`${good.url}/latest-mac.yml`, false],
    ]);
    expect(reports[0]).toMatchObject({ message: `error sending request for url (${refused}/latest-mac.yml)` });
  });

  it("marks a fetch started for a usage event while it runs", async () => {
    const server = await serve(200);
    const engine = engineWith({ updateServers: [server.url] });
    const seen: boolean[] = [];
    const fetching = engine.fetchInfo({ forEvent: true });
    seen.push(engine.fetchingInfoForEvent);
    await fetching;
    seen.push(engine.fetchingInfoForEvent);
    const plain = engine.fetchInfo();
    seen.push(engine.fetchingInfoForEvent);
    await plain;
    expect(seen).toEqual([true, false, false]);
  });
});

describe("overlapping fetches", () => {
  it("share one fetch, so the failure events of a fetch that build their records on it ask no server again", async () => {
    const broken = await serve(503, "busy");
    const good = await serve(200);
    const engine = engineWith({ updateServers: [broken.url, good.url] });
    const joined: Promise<unknown>[] = [];
    const reporting = new MacInstallerEngine(
      doubleShell,
      (report) => {
        reports.push(report);
        joined.push(reporting.fetchInfo({ forEvent: true }));
      },
      { signedReleases: false, updateServers: [broken.url, good.url] },
    );
    const [first, second] = await Promise.all([reporting.fetchInfo(), reporting.fetchInfo()]);
    expect(second).toBe(first);
    expect(await Promise.all(joined)).toEqual([first, first]);
    expect([broken.requests, good.requests]).toEqual([["GET /latest-mac.yml"], ["GET /latest-mac.yml"]]);
    expect(reports.map((report) => report.kind)).toEqual(["serverRequestFailed", "spareServerUsed"]);

    // Once it has ended, the next caller fetches afresh.
    await engine.fetchInfo();
    await reporting.fetchInfo();
    expect(good.requests).toHaveLength(3);
  });
});

describe("fetchInfo of signed release descriptions", () => {
  /** An update server with the description and, unless left out, its signature. */
  async function signedServer(signature?: string, description = RELEASE): Promise<LocalServer> {
    const server = await startServer((request, response) => {
      if (request.url === "/latest-mac.yml") response.end(description);
      else if (request.url === "/latest-mac.yml.minisig" && signature !== undefined) response.end(signature);
      else response.writeHead(404).end("not found");
    });
    servers.push(server);
    return server;
  }

  it("has the native side check the description with its signature and keeps the fields it trusted", async () => {
    const server = await signedServer("signature of the maker");
    fakeCommand("trust_release", () => ({ version: "1.2.3", path: "pkg/a.zip", sha512: "trusted==", size: 10 }));
    const engine = engineWith({ updateServers: [server.url], signedReleases: true });
    await expect(engine.fetchInfo()).resolves.toEqual({
      version: "1.2.3",
      path: "pkg/a.zip",
      sha512: "trusted==",
      size: 10,
    });
    expect(server.requests).toEqual(["GET /latest-mac.yml", "GET /latest-mac.yml.minisig"]);
    expect(commandCalls.filter((call) => call.cmd === "trust_release")).toEqual([
      {
        cmd: "trust_release",
        args: { description: RELEASE, signature: "signature of the maker", url: `${server.url}/latest-mac.yml` },
      },
    ]);
  });

  it("hands a description without a signature over without one, for the native side to refuse", async () => {
    const server = await signedServer();
    fakeCommand("trust_release", (args) => {
      throw "signature" in args ? "unexpected signature" : "release description refused: it has no signature";
    });
    const engine = engineWith({ updateServers: [server.url], signedReleases: true });
    const refusal = await engine.fetchInfo().catch((error: unknown) => error);
    expect(refusal).toMatchObject({
      name: "ReleaseTrustError",
      message: "release description refused: it has no signature",
    });
    expect(engine.info).toBeUndefined();
  });

  it("fails an unreadable description as unreadable, not as a refused release", async () => {
    const server = await signedServer("signature of the maker", PORTAL);
    const engine = engineWith({ updateServers: [server.url], signedReleases: true });
    const failure = await engine.fetchInfo().catch((error: unknown) => error);
    expect(failure).not.toBeInstanceOf(ReleaseTrustError);
    expect(failure).toMatchObject({ kind: "unreadable", message: UNREADABLE });
  });

  it("tries the next server when one serves a bad signature, and says it used a spare", async () => {
    const mirror = await signedServer("forged");
    const good = await signedServer("signature of the maker");
    fakeCommand("trust_release", (args) => {
      if (args.signature !== "signature of the maker")
        throw "release description refused: the signature does not match the file";
      return { version: "1.2.3", path: "pkg/a.zip", sha512: "abc==" };
    });
    const engine = engineWith({ updateServers: [mirror.url, good.url], signedReleases: true });
    await expect(engine.fetchInfo()).resolves.toMatchObject({ version: "1.2.3" });
    expect(reports).toEqual([
      {
        kind: "serverRequestFailed",
        server: mirror.url,
        purpose: "fetch_info",
        message: "release description refused: the signature does not match the file",
      },
      { kind: "spareServerUsed", server: good.url, purpose: "fetch_info" },
    ]);
  });
});

describe("serverUrls", () => {
  it.each([
    [{}, ["https://configured"]],
    [{ debug_test: "true", debug_server_url: "http://127.0.0.1:1" }, ["http://127.0.0.1:1"]],
    [{ debug_test: "true" }, [""]],
    [{ debug_test: "TRUE", debug_server_url: "http://127.0.0.1:1" }, ["https://configured"]],
    [{ debug_test: "1", debug_server_url: "http://127.0.0.1:1" }, ["https://configured"]],
  ])("with local storage %j is %j", (stored, expected) => {
    const engine = engineWith({ updateServers: ["https://configured"] });
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(engine.serverUrls).toEqual(expected);
  });

  it("defaults to the configured update server", () => {
    expect(engineWith().serverUrls).toEqual(["https://update.marlowsonara.com/sonara-update-mac"]);
  });
});

describe("fetchServerTime", () => {
  const localNow = Date.parse("2026-01-31T08:05:00.000Z");
  const DAY_MS = 24 * 3600 * 1000;
  afterEach(() => {
    vi.useRealTimers();
  });

  /** The server's "date" header: the local time plus milliseconds, or the text as given. */
  async function probeWithServerAhead(ahead: number | string | null): Promise<number> {
    vi.useFakeTimers({ toFake: ["Date"], now: localNow });
    const clock = await startServer((request, response) => {
      if (typeof ahead === "number") response.setHeader("date", new Date(localNow + ahead).toUTCString());
      else if (typeof ahead === "string") response.setHeader("date", ahead);
      else response.sendDate = false;
      response.end(request.method);
    });
    servers.push(clock);
    const engine = engineWith({ timeServerUrl: clock.url });
    await engine.fetchServerTime();
    expect(clock.requests).toEqual(["OPTIONS /"]);
    return engine.safeDate - Date.now();
  }

  it.each([
    [5000, 0],
    [-5000, 0],
    [6000, 0],
    [7000, 7000],
    [-7000, -7000],
    [null, 0],
    [9 * 365 * DAY_MS, 9 * 365 * DAY_MS],
  ])("with the server %s ms ahead corrects by %d ms", async (ahead, offset) => {
    expect(await probeWithServerAhead(ahead)).toBe(offset);
  });

  it.each([
    ["Sat, 13 Sep 275760 00:00:00 GMT"],
    ["0"],
    [new Date(localNow + 11 * 365 * DAY_MS).toUTCString()],
    [new Date(localNow - 11 * 365 * DAY_MS).toUTCString()],
  ])("keeps the local clock, and says why, when the server's date is %s", async (date) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await probeWithServerAhead(date)).toBe(0);
    expect(warn).toHaveBeenCalledWith(
      "fetch server time",
      expect.objectContaining({ message: expect.stringContaining(date) }),
    );
  });

  it("logs an unreachable time server and keeps the local clock", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const engine = engineWith({ timeServerUrl: await closedPortUrl() });
    await engine.fetchServerTime();
    expect(engine.safeDate - Date.now()).toBeLessThanOrEqual(0);
    expect(warn).toHaveBeenCalledWith("fetch server time", expect.any(Error));
    warn.mockRestore();
  });
});
