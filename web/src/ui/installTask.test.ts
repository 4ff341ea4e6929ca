import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InstallStep } from "../engine";
import type { UsageEventSender } from "../telemetry/events";
import { createInstallTask } from "./stores/installTask";
import { FakeEngine } from "./testing/fakeEngine";

let engine: FakeEngine;
const sendParse = vi.fn<UsageEventSender>();
const sendInstallerFailLog = vi.fn<() => void>();

function newTask() {
  return createInstallTask({
    engine,
    installerPath: () => "/Applications",
    language: () => "de",
    reportFailure: sendInstallerFailLog,
    sendParse,
  });
}

beforeEach(() => {
  engine = new FakeEngine();
  sendParse.mockClear();
  sendInstallerFailLog.mockClear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("a failed installation", () => {
  it.each([
    ["info", "every update server failed", undefined, "hint_error_step_info"],
    ["download", "error sending request", "notSent", "hint_error_step_download"],
    ["verify_file", "File validation failed, data inconsistent", undefined, "hint_error_step_verify_file"],
    ["install", "7z exited with status 2", "plain", "hint_error_step_install"],
    ["download", "No space left on device (os error 28)", "diskFull", "hint_error_sapce"],
    ["info", "write failed: (os error 28) while caching", "diskFull", "hint_error_sapce"],
    ["install", "Read-only file system (os error 30)", "plain", "hint_error_step_install"],
    ["clean", "something odd", undefined, "hint_error_step_unkonw"],
    ["none", "something odd", undefined, "hint_error_step_unkonw"],
  ] as const)("at step %j with %j (%s) shows %j", async (step, message, kind, expected) => {
    const task = newTask();
    const running = task.getState().install(() => {});
    engine.installs[0].fail(step as InstallStep, message, false, kind);
    await running;
    expect(task.getState().error).toBe(expected);
    expect(sendParse).toHaveBeenLastCalledWith("InstallFail", { error: message, setp: step });
    expect(sendInstallerFailLog).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith("installer fail", `InstallError {step: ${step}, message: ${message}}`);
  });

  it("of a release that failed a check of what it is shows the integrity text and reports the check", async () => {
    const task = newTask();
    const running = task.getState().install(() => {});
    const message = "release description refused: the signature is by an unknown key";
    engine.installs[0].fail("info", message, true);
    await running;
    expect(task.getState().error).toBe("hint_error_step_verify_file");
    expect(sendParse).toHaveBeenLastCalledWith("InstallFail", { error: message, setp: "info" });
    expect(sendInstallerFailLog).toHaveBeenCalledTimes(1);
  });

  it("that is not an InstallError shows the unknown-error text", async () => {
    const task = createInstallTask({
      engine: { installer: () => Promise.reject("bridge gone") },
      installerPath: () => "/Applications",
      language: () => "en",
      reportFailure: sendInstallerFailLog,
      sendParse,
    });
    await task.getState().install(() => {});
    expect(task.getState().error).toBe("hint_error_step_unkonw");
    expect(sendParse).toHaveBeenLastCalledWith("InstallFail", { error: "bridge gone", setp: undefined });
  });
});

describe("an installation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("passes the language, shows the newest progress of a batch once and moves on after InstallSuccess", async () => {
    const task = newTask();
    const next = vi.fn();
    const running = task.getState().install(next);
    expect(sendParse).toHaveBeenCalledWith("StartInstall", { eventInfo: "/Applications", eventInfo1: "no" });
    expect(engine.installs[0].request.installerLang).toBe("de");
    const shown: unknown[] = [];
    const unsubscribe = task.subscribe((state) => shown.push(state.progress));
    engine.sendProgress({ progress: 10, progressTotal: 10, total: 100, transferSpeed: 5 });
    engine.sendProgress({ progress: 40, progressTotal: 50, total: 100, transferSpeed: 9 });
    await Promise.resolve();
    expect(shown).toEqual([{ progress: 40, progressTotal: 50, total: 100, transferSpeed: 9 }]);
    engine.sendProgress({ progress: 50, progressTotal: 100, total: 100, transferSpeed: 9 });
    await Promise.resolve();
    expect(task.getState().progress).toMatchObject({ progressTotal: 100 });
    unsubscribe();
    vi.advanceTimersByTime(3250);
    engine.installs[0].succeed();
    await running;
    expect(sendParse).toHaveBeenLastCalledWith("InstallSuccess", { eventInfo: "3.25" });
    expect(next).toHaveBeenCalledTimes(1);
  });

  it("retried after a failure clears the error, sends a new StartInstall and times itself afresh", async () => {
    const task = newTask();
    const next = vi.fn();
    const first = task.getState().install(next);
    vi.advanceTimersByTime(5000);
    engine.installs[0].fail("download", "timed out");
    await first;
    expect(task.getState().error).toBe("hint_error_step_download");

    sendParse.mockClear();
    const retry = task.getState().install(next);
    expect(task.getState().error).toBeNull();
    expect(task.getState().progress).toBeNull();
    expect(sendParse).toHaveBeenCalledWith("StartInstall", { eventInfo: "/Applications", eventInfo1: "no" });
    vi.advanceTimersByTime(1500);
    engine.installs[1].succeed();
    await retry;
    expect(sendParse).toHaveBeenLastCalledWith("InstallSuccess", { eventInfo: "1.5" });
    expect(next).toHaveBeenCalledTimes(1);
  });
});
