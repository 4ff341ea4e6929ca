import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  commandCalls,
  deliverTo,
  doubleShell,
  fakeCommand,
  releaseReader,
  resetShellDouble,
} from "../../test/shell-double";
import { NativeFailure } from "../shell/failure";
import { startServer, type LocalServer } from "../../test/local-http-server";
import { downloadFile, type DownloadProgress } from "./download";
import { MacInstallerEngine } from "./engine";
import type { EngineReport } from "./reporter";

const reports: EngineReport[] = [];

const NOT_SENT = new NativeFailure("notSent", "error sending request for url (https://cdn.example/a.zip)");
const STALLED = new NativeFailure(
  "stalled",
  "the transfer of url (https://cdn.example/a.zip) stalled: nothing arrived for 60 s",
);
const refusedWith = (status: number, body = "") =>
  new NativeFailure("status", `request failed with status code ${status}: ${body}`);
const DISK_FULL = new NativeFailure("diskFull", "No space left on device (os error 28)");

function downloads(): Record<string, unknown>[] {
  return commandCalls.filter((call) => call.cmd === "download").map((call) => call.args);
}

/** Fails the transfers with the given failures in turn, then succeeds. */
function transfersFailing(...failures: NativeFailure[]): void {
  fakeCommand("download", () => {
    const failure = failures.shift();
    return failure === undefined ? null : Promise.reject(failure);
  });
}

beforeEach(() => {
  resetShellDouble();
  reports.length = 0;
  localStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("downloadFile", () => {
  it("hands the native command its arguments and routes progress to the handler", async () => {
    const seen: DownloadProgress[] = [];
    const message = { progress: 10, progressTotal: 10, total: 20, transferSpeed: 5 };
    fakeCommand("download", (args) => {
      deliverTo(args.onProgress, message);
      return null;
    });
    await downloadFile(doubleShell, "https://cdn.example/a.zip", "/c/a.zip", { progressHandler: (p) => seen.push(p) });
    const [args] = downloads();
    expect(args).toMatchObject({ url: "https://cdn.example/a.zip", filePath: "/c/a.zip", headers: {} });
    expect("id" in args || "noProxy" in args || "body" in args || "resume" in args).toBe(false);
    expect(seen).toEqual([message]);
  });

  it("repeats a transfer that could not be sent once, with every proxy off", async () => {
    transfersFailing(NOT_SENT);
    await downloadFile(doubleShell, "https://cdn.example/a.zip", "/c/a.zip", {
      headers: { "User-Agent": "ua" },
      resume: "digest==",
    });
    const [first, retry] = downloads();
    expect(first.resume).toBe("digest==");
    expect(retry).toMatchObject({
      url: first.url,
      filePath: first.filePath,
      headers: first.headers,
      noProxy: true,
      resume: "digest==",
    });
    expect(retry.onProgress).not.toBe(first.onProgress);
  });

  const notFound = refusedWith(404);
  const readsLikeNotSent = new NativeFailure("plain", NOT_SENT.message);
  it.each([
    ["the retry fails too", [NOT_SENT, NOT_SENT], NOT_SENT, 2],
    ["the failure is not a send failure", [notFound], notFound, 1],
    ["the transfer stalled after it was sent", [STALLED], STALLED, 1],
    ["a failure only reads like a send failure", [readsLikeNotSent], readsLikeNotSent, 1],
  ])("stops when %s", async (_case, failures, error, attempts) => {
    transfersFailing(...failures);
    await expect(downloadFile(doubleShell, "https://cdn.example/a.zip", "/c/a.zip")).rejects.toStrictEqual(error);
    expect(downloads()).toHaveLength(attempts);
  });

  it("never retries a caller's own noProxy transfer", async () => {
    transfersFailing(NOT_SENT);
    await expect(
      downloadFile(doubleShell, "https://cdn.example/a.zip", "/c/a.zip", { noProxy: true }),
    ).rejects.toStrictEqual(NOT_SENT);
    expect(downloads()).toHaveLength(1);
  });
});

describe("engine download", () => {
  const servers: LocalServer[] = [];
  afterEach(async () => {
    await Promise.all(servers.splice(0).map((server) => server.close()));
  });

  async function engineFor(
    packagePath: string,
    serverCount = 1,
  ): Promise<{ engine: MacInstallerEngine; urls: string[] }> {
    const release = `version: 1.2.3\npath: ${packagePath}\nsha512: digest==\n`;
    for (let i = 0; i < serverCount; i += 1) {
      servers.push(await startServer((_request, response) => response.end(release)));
    }
    const urls = servers.map((server) => server.url);
    fakeCommand(
      "trust_release",
      releaseReader(new Map([[release, { version: "1.2.3", path: packagePath, sha512: "digest==" }]])),
    );
    fakeCommand("plugin:path|resolve_directory", () => "/home/u/.cache");
    fakeCommand("fs_mkdir", () => null);
    return {
      engine: new MacInstallerEngine(doubleShell, (report) => reports.push(report), {
        updateServers: urls,
        signedReleases: false,
      }),
      urls,
    };
  }

  it.each([
    ["/pkg/a.zip", (server: string) => `${server}/pkg/a.zip`],
    ["pkg/a.zip", (server: string) => `${server}/pkg/a.zip`],
    ["https://cdn.example/pkg/a.zip", () => "https://cdn.example/pkg/a.zip"],
    ["Marlow Sonara.zip", (server: string) => `${server}/Marlow%20Sonara.zip`],
    ["/mac/Marlow Sonara 2?+é%.zip", (server: string) => `${server}/mac/Marlow%20Sonara%202%3F%2B%C3%A9%25.zip`],
  ])("fetches the package path %s from the right URL", async (packagePath, expected) => {
    const { engine, urls } = await engineFor(packagePath);
    transfersFailing();
    const result = await engine.download();
    expect(result).toEqual({
      output: "/home/u/.cache/marlow-sonara-installer/installer-1.2.3.zip",
      sha512: "digest==",
    });
    expect(commandCalls.find((call) => call.cmd === "fs_mkdir")?.args).toEqual({
      path: "/home/u/.cache/marlow-sonara-installer",
      recursive: true,
    });
    expect(downloads().map((args) => [args.url, args.filePath, args.headers, args.resume])).toEqual([
      [expected(urls[0]), result.output, { "User-Agent": navigator.userAgent }, "digest=="],
    ]);
  });

  it("moves to the next server when a transfer fails, and reports it", async () => {
    const { engine, urls } = await engineFor("pkg/a.zip", 2);
    transfersFailing(refusedWith(503, "busy"));
    await engine.download();
    expect(downloads().map((args) => args.url)).toEqual([`${urls[0]}/pkg/a.zip`, `${urls[1]}/pkg/a.zip`]);
    expect(reports).toEqual([
      {
        kind: "serverRequestFailed",
        server: urls[0],
        purpose: "download_zip",
        message: "request failed with status code 503: busy",
      },
      { kind: "spareServerUsed", server: urls[1], purpose: "download_zip" },
    ]);
  });

  it("stops at a full disk: no other server is asked, and the disk's error is the one thrown", async () => {
    const { engine, urls } = await engineFor("pkg/a.zip", 2);
    transfersFailing(DISK_FULL);
    await expect(engine.download()).rejects.toStrictEqual(DISK_FULL);
    expect(downloads().map((args) => args.url)).toEqual([`${urls[0]}/pkg/a.zip`]);
    expect(reports.map((report) => report.kind)).toEqual(["serverRequestFailed"]);
  });

  it("asks the server whose description it took first, then the others in their order", async () => {
    const { engine, urls } = await engineFor("pkg/a.zip", 3);
    // The first server is gone: the description comes from the second.
    await servers[0].close();
    await engine.fetchInfo();
    reports.length = 0;
    transfersFailing(refusedWith(503, "busy"), refusedWith(503, "busy"));
    await engine.download();
    expect(downloads().map((args) => args.url)).toEqual([urls[1], urls[0], urls[2]].map((url) => `${url}/pkg/a.zip`));
    expect(reports.at(-1)).toEqual({ kind: "spareServerUsed", server: urls[2], purpose: "download_zip" });
  });

  it("sends an absolute package URL past the server list: one attempt, no events", async () => {
    const { engine } = await engineFor("https://cdn.example/pkg/a.zip", 2);
    await engine.fetchInfo();
    const failure = refusedWith(500);
    transfersFailing(failure);
    await expect(engine.download()).rejects.toStrictEqual(failure);
    expect(downloads()).toHaveLength(1);
    expect(reports).toEqual([]);
  });

  it("removes the download folder, and only logs when it cannot", async () => {
    const { engine } = await engineFor("pkg/a.zip");
    const failure = new NativeFailure("plain", "Permission denied (os error 13)");
    fakeCommand("fs_remove", () => Promise.reject(failure));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(engine.clean()).resolves.toBeUndefined();
    expect(commandCalls.find((call) => call.cmd === "fs_remove")?.args).toEqual({
      dir: "/home/u/.cache/marlow-sonara-installer",
    });
    expect(warn).toHaveBeenCalledWith("clean cache", failure);
  });
});
