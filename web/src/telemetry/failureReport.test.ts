import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFailingServer } from "../../../tests/servers/failing-server.mjs";
import { startFeedbackSink, type FeedbackSink } from "../../../tests/servers/feedback-sink.mjs";
import { MacInstallerEngine } from "../engine";
import { createTelemetry } from "./index";
import { answerLikeTheMachine, eventually, restoreConsole, systemInfoFixture } from "./testing/run";

let sink: FeedbackSink;

beforeAll(async () => {
  sink = await startFeedbackSink();
});
afterAll(() => sink?.stop());
beforeEach(() => sink.clear());
afterEach(() => {
  restoreConsole();
  vi.restoreAllMocks();
});

async function startRun(feedbackServer: string) {
  const shell = answerLikeTheMachine();
  const release = new MacInstallerEngine(shell.pageShell, () => {});
  const telemetry = createTelemetry({
    release,
    language: () => "en",
    shell: shell.pageShell,
    servers: { feedbackServer },
  });
  telemetry.installLogCapture();
  return { shell, telemetry, logs: telemetry.logs };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 300));

describe("the failure report", () => {
  it("sends the log and the snapshot once per run; later failures write the log to the console only", async () => {
    const output = vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { telemetry, logs } = await startRun(sink.url);
    console.log("download output", "/tmp/installer-2.4.1.zip");
    console.error("installer fail", "InstallError: écrit à 100 % & plus");
    telemetry.sendInstallerFailLog();

    const [report] = await eventually(
      "the report",
      () => sink.records,
      (found) => found.length === 1,
    );
    expect(report.path).toBe("/feedback/software/");
    expect(report.headers["content-type"]).toBe("application/x-www-form-urlencoded;charset=UTF-8");
    const form = new URLSearchParams(report.body);
    expect([...form.keys()]).toEqual([
      "userID",
      "product",
      "event",
      "content",
      "file",
      "version",
      "os",
      "os_version",
      "attachment",
    ]);
    expect(Object.fromEntries(form)).toEqual({
      userID: "uid-of-this-machine",
      product: "Marlow Sonara",
      event: "installer",
      content: `installer fail\n${logs.at(-1)}`,
      file: `${logs.join("\n")}\n${JSON.stringify(systemInfoFixture)}`,
      version: "0.1.9",
      os: "mac",
      os_version: "14.4.1",
      attachment: "[]",
    });
    expect(logs.at(-1)).toMatch(/\[error\] installer fail InstallError: écrit à 100 % & plus$/);

    const buffered = [...logs];
    telemetry.sendInstallerFailLog();
    telemetry.sendInstallerFailLog();
    await settle();
    expect(sink.records).toHaveLength(1);
    const dumps = output.mock.calls.filter(([message]) => message === "[SEND_INSTALLER_FAIL_LOG]");
    expect(dumps).toEqual([
      ["[SEND_INSTALLER_FAIL_LOG]", buffered.join("\n")],
      ["[SEND_INSTALLER_FAIL_LOG]", buffered.join("\n")],
    ]);
    expect(logs).toEqual(buffered);
  });

  it("stays sent for the run when the feedback server failed it", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const failing = await startFailingServer();
    try {
      const { telemetry } = await startRun(failing.url);
      telemetry.sendInstallerFailLog();
      await eventually(
        "the failed report",
        () => failing.requests.length,
        (count) => count === 1,
      );
      telemetry.sendInstallerFailLog();
      await settle();
      expect(failing.requests).toHaveLength(1);
    } finally {
      await failing.stop();
    }
  });

  it("is not sent without a system snapshot", async () => {
    const { telemetry, shell } = await startRun(sink.url);
    shell.fakeCommand("get_system_info", () => {
      throw "system_profiler failed";
    });
    telemetry.sendInstallerFailLog();
    await settle();
    expect(sink.records).toHaveLength(0);
  });
});
