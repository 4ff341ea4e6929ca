// The two reports for the feedback server: the failure report of a failed
// installation (once per run) and the error report of a usage event that no
// analytics endpoint took.
import { productConfig } from "../engine/config";
import { httpFetch } from "../engine/http";
import { loadSystemInfo } from "../engine/systemInfo";
import type { EventRecord } from "./events";
import type { LogCapture } from "./logCapture";
import type { ReleaseSource, TelemetryShell } from "./reportedFacts";
import type { TelemetryServers } from "./servers";

export interface FailureReportInputs {
  shell: TelemetryShell;
  servers: Readonly<TelemetryServers>;
  release: ReleaseSource;
  machineUid: () => Promise<string>;
  log: LogCapture;
}

export interface FailureReports {
  /**
   * Sends the log and the system snapshot after a failed installation. Only the
   * first failure of a run sends (even when that send fails); later ones write
   * the log to the console instead. Never fails.
   */
  sendInstallerFailLog(): void;
  /** Hands an event that no analytics endpoint took to the feedback server. Never fails. */
  reportEventSaveFailure(record: EventRecord, error: string): void;
}

export function createFailureReports({
  shell,
  servers,
  release,
  machineUid,
  log,
}: FailureReportInputs): FailureReports {
  let failureReportStarted = false;

  async function sendFailureReport(): Promise<void> {
    const system = await loadSystemInfo(shell);
    const version = await shell.app.getVersion();
    const userID = await machineUid();
    const form = new URLSearchParams();
    form.append("userID", userID);
    form.append("product", productConfig.app_name);
    form.append("event", "installer");
    form.append("content", `installer fail\n${log.logs.at(-1) ?? ""}`);
    form.append("file", `${log.logs.join("\n")}\n${JSON.stringify(system)}`);
    form.append("version", version);
    form.append("os", os);
    form.append("os_version", system.os_version ?? "");
    form.append("attachment", "[]");
    // The web view's own networking: no direct-connection retry for this one.
    await fetch(new URL("feedback/software/", servers.feedbackServer), { method: "POST", body: form });
  }

  async function sendErrorReport(record: EventRecord, error: string): Promise<void> {
    const system = await loadSystemInfo(shell);
    const installerVersion = await shell.app.getVersion();
    const report = {
      data: JSON.stringify(record),
      error,
      userID: record.userID,
      os,
      os_version: system.os_version,
      product: productConfig.app_name,
      version: release.info?.version ?? "",
      installerVersion,
      event: record.event ?? "",
    };
    await httpFetch(shell, `${servers.feedbackServer}/parse/error/`, { method: "POST", body: JSON.stringify(report) });
  }

  return {
    sendInstallerFailLog() {
      if (failureReportStarted) {
        // Not captured again: each repetition would double the buffer.
        log.logUncaptured("[SEND_INSTALLER_FAIL_LOG]", log.logs.join("\n"));
        return;
      }
      failureReportStarted = true;
      sendFailureReport().catch(() => {});
    },
    reportEventSaveFailure(record, error) {
      sendErrorReport(record, error).catch(() => {});
    },
  };
}
