import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  commandCalls,
  deliverTo,
  doubleShell,
  fakeCommand,
  releaseReader,
  resetShellDouble,
} from "../../test/shell-double";
import { closedPortUrl, startServer, type LocalServer } from "../../test/local-http-server";
import { MacInstallerEngine } from "./engine";
import { NativeFailure } from "../shell/failure";
import { InstallError, type InstallStep } from "./errors";

const INSTALLED = "/Applications/Marlow Sonara.app";
const RELEASE = "version: 1.2.3\npath: a.zip\nsha512: digest==\n";
let updateServer: LocalServer;

/** Native commands of a machine where everything works. */
function healthyMachine(): void {
  fakeCommand(
    "trust_release",
    releaseReader(new Map([[RELEASE, { version: "1.2.3", path: "a.zip", sha512: "digest==" }]])),
  );
  fakeCommand("plugin:path|resolve_directory", () => "/home/u/.cache");
  fakeCommand("fs_mkdir", () => null);
  fakeCommand("download", () => null);
  fakeCommand("verify_file", () => true);
  fakeCommand("install_mac", () => INSTALLED);
  fakeCommand("fs_remove", () => null);
  fakeCommand("mac_open_app", () => null);
}

function engineWithSteps(servers = [updateServer.url]): { engine: MacInstallerEngine; steps: InstallStep[] } {
  const engine = new MacInstallerEngine(doubleShell, () => {}, {
    updateServers: servers,
    timeServerUrl: updateServer.url,
    signedReleases: false,
  });
  const steps: InstallStep[] = [];
  engine.setOnInstallerStep((step) => steps.push(step));
  return { engine, steps };
}

async function failure(run: Promise<unknown>): Promise<InstallError> {
  const error = await run.then(
    () => undefined,
    (reason: unknown) => reason,
  );
  expect(error).toBeInstanceOf(InstallError);
  return error as InstallError;
}

beforeEach(async () => {
  resetShellDouble();
  healthyMachine();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  updateServer = await startServer((_request, response) => response.end(RELEASE));
});
afterEach(async () => {
  vi.restoreAllMocks();
  await updateServer.close();
});

describe("installer", () => {
  it("walks every step in order and installs the verified package", async () => {
    const { engine, steps } = engineWithSteps();
    const progress = vi.fn();
    fakeCommand("download", (args) => {
      deliverTo(args.onProgress, { progressTotal: 1, total: 1 });
      return null;
    });
    await engine.installer({ downloadProgress: progress, installerLang: "de" });
    expect(steps).toEqual(["info", "download", "verify_file", "install", "clean", "installed"]);
    expect(engine.step).toBe("installed");
    expect(progress).toHaveBeenCalledWith({ progressTotal: 1, total: 1 });
    const zip = "/home/u/.cache/marlow-sonara-installer/installer-1.2.3.zip";
    expect(commandCalls.filter((call) => !call.cmd.startsWith("plugin:")).map((call) => call.cmd)).toEqual([
      "trust_release",
      "fs_mkdir",
      "download",
      "verify_file",
      "install_mac",
      "fs_remove",
    ]);
    expect(commandCalls.find((call) => call.cmd === "verify_file")?.args).toEqual({
      filepath: zip,
      sha512: "digest==",
    });
    expect(commandCalls.find((call) => call.cmd === "install_mac")?.args).toEqual({ zipPath: zip });
    await engine.open();
    expect(commandCalls.at(-1)).toEqual({ cmd: "mac_open_app", args: { path: INSTALLED, lang: "de" } });
  });

  it("asks for the download folder once, and again only after a failed answer", async () => {
    let asked = 0;
    fakeCommand("plugin:path|resolve_directory", () => {
      asked += 1;
      if (asked === 1) throw "no cache folder";
      return "/home/u/.cache";
    });
    const { engine } = engineWithSteps();
    await engine.init();
    expect(asked).toBe(1);
    await engine.installer({});
    await engine.installer({});
    expect(asked).toBe(2);
    const removed = commandCalls.filter((call) => call.cmd === "fs_remove").map((call) => call.args.dir);
    expect(removed).toEqual(["/home/u/.cache/marlow-sonara-installer", "/home/u/.cache/marlow-sonara-installer"]);
  });

  it("fails a mismatching digest at verify_file and goes back to none", async () => {
    fakeCommand("verify_file", () => false);
    const { engine, steps } = engineWithSteps();
    const error = await failure(engine.installer({}));
    expect([error.step, error.message]).toEqual(["verify_file", "File validation failed, data inconsistent"]);
    expect(String(error)).toBe("InstallError {step: verify_file, message: File validation failed, data inconsistent}");
    expect(steps.slice(-2)).toEqual(["verify_file", "none"]);
    expect(engine.step).toBe("none");
    expect(commandCalls.some((call) => call.cmd === "install_mac")).toBe(false);
    // The failing file goes with its folder, so the next attempt starts it from zero.
    expect(commandCalls.filter((call) => call.cmd === "fs_remove").map((call) => call.args)).toEqual([
      { dir: "/home/u/.cache/marlow-sonara-installer" },
    ]);
  });

  // The kind of the native failure decides; its words, which the failure
  // events carry, decide nothing.
  const noRoom = "No space left on device (os error 28)";
  it.each([
    ["download", "fs_mkdir", new NativeFailure("diskFull", noRoom), "space"],
    ["download", "download", new NativeFailure("diskFull", noRoom), "space"],
    [
      "install",
      "install_mac",
      new NativeFailure("diskFull", `Applications: code: 2, stdout: , stderr:  ${noRoom}`),
      "space",
    ],
    [
      "info",
      "trust_release",
      new NativeFailure("diskFull", `the record of the highest release trusted cannot be written: ${noRoom}`),
      "space",
    ],
    ["install", "install_mac", new NativeFailure("plain", `code: 2, stdout: ${noRoom}, stderr: `), undefined],
    ["download", "download", new NativeFailure("notSent", "error sending request for url (x)"), undefined],
  ])(
    'at step %s, %s failing with "%s" shows the disk-space text: %s',
    async (step, cmd, nativeFailure, systemError) => {
      fakeCommand(cmd, () => Promise.reject(nativeFailure));
      const engine = new MacInstallerEngine(doubleShell, () => {}, {
        updateServers: [updateServer.url],
        signedReleases: cmd === "trust_release",
      });
      const error = await failure(engine.installer({}));
      expect([error.step, error.message, error.getSystemError()]).toEqual([step, nativeFailure.message, systemError]);
    },
  );

  it("fails at info with the last server error when no server has the release", async () => {
    const unreachable = await closedPortUrl();
    const { engine, steps } = engineWithSteps([unreachable]);
    const error = await failure(engine.installer({}));
    expect([error.step, error.message, error.getSystemError()]).toEqual([
      "info",
      `error sending request for url (${unreachable}/latest-mac.yml)`,
      undefined,
    ]);
    expect(steps).toEqual(["info", "none"]);
  });

  it("ends at info, as a failed integrity check, when the release description is not trusted", async () => {
    fakeCommand("trust_release", () => {
      throw "release description expired";
    });
    const engine = new MacInstallerEngine(doubleShell, () => {}, {
      updateServers: [updateServer.url],
      signedReleases: true,
    });
    const error = await failure(engine.installer({}));
    expect([error.step, error.message, error.integrity]).toEqual(["info", "release description expired", true]);
    expect(commandCalls.map((call) => call.cmd)).not.toContain("download");
  });

  it("fetches nothing at info on a second installation after a failure", async () => {
    fakeCommand("install_mac", () => Promise.reject("Permission denied (os error 13)"));
    const { engine, steps } = engineWithSteps();
    expect((await failure(engine.installer({}))).step).toBe("install");
    expect(updateServer.requests).toEqual(["GET /latest-mac.yml"]);
    fakeCommand("install_mac", () => INSTALLED);
    await engine.installer({});
    expect(updateServer.requests).toEqual(["GET /latest-mac.yml"]);
    expect(steps.slice(-6)).toEqual(["info", "download", "verify_file", "install", "clean", "installed"]);
  });

  it("still installs when the download folder cannot be removed", async () => {
    fakeCommand("fs_remove", () => Promise.reject("Io error. Look inside err_kind for more details."));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { engine } = engineWithSteps();
    await engine.installer({});
    expect(engine.step).toBe("installed");
  });
});

describe("open", () => {
  it("opens the default bundle in English before any installation", async () => {
    const { engine } = engineWithSteps();
    await engine.open();
    expect(commandCalls.at(-1)).toEqual({ cmd: "mac_open_app", args: { path: INSTALLED, lang: "en" } });
    expect(engine.defaultInstallerPath).toBe("/Applications");
  });

  it("passes the command's failure on", async () => {
    const missing = new NativeFailure("plain", "No such file or directory (os error 2)");
    fakeCommand("mac_open_app", () => Promise.reject(missing));
    await expect(engineWithSteps().engine.open()).rejects.toStrictEqual(missing);
  });
});

describe("init", () => {
  it("probes the clock, fetches the release, then calls the start listener", async () => {
    const { engine } = engineWithSteps();
    const order: string[] = [];
    engine.setOnInited(() => order.push(`inited ${engine.inited} ${engine.info?.version}`));
    await engine.init();
    expect(updateServer.requests).toEqual(["OPTIONS /", "GET /latest-mac.yml"]);
    expect(order).toEqual(["inited false 1.2.3"]);
    expect(engine.inited).toBe(true);
    const late = vi.fn();
    engine.setOnInited(late);
    expect(late).toHaveBeenCalledOnce();
  });

  it("completes without a release when every server fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { engine } = engineWithSteps([await closedPortUrl()]);
    const listener = vi.fn();
    engine.setOnInited(listener);
    await engine.init();
    expect(listener).toHaveBeenCalledOnce();
    expect(engine.info).toBeUndefined();
    expect(warn).toHaveBeenCalledWith("init fetchInfo ", expect.any(Error));
  });
});
