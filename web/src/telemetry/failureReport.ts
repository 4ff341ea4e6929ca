// The two reports for the feedback server: the failure report of a failed
// installation (once per run) and the error report of a usage event that no
// analytics endpoint took.
import { productConfig } from "../engine/config";
import { httpFetch } from "../engine/http";
import { loadSystemInfo } from "../engine/systemInfo";
import type { EventRecord } from "./events";
import { logs, logUncaptured } from "./logCapture";
import { getMachineUid } from "./machineUid";
import { reportedFacts } from "./reportedFacts";
import { telemetryServers } from "./servers";

let failureReportStarted = false;

async function sendFailureReport(): Promise<void> {
  const system = await loadSystemInfo(reportedFacts().shell);
  const version = await reportedFacts().shell.app.getVersion();
  const userID = await getMachineUid();
  const form = new URLSearchParams();
  form.append("userID", userID);
  form.append("product", productConfig.app_name);
  form.append("event", "installer");
  form.append("content", `installer fail\n${logs.at(-1) ?? ""}`);
  form.append("file", `${logs.join("\n")}\n${JSON.stringify(system)}`);
  form.append("version", version);
  form.append("os", os);
  form.append("os_version", system.os_version ?? "");
  form.append("attachment", "[]");
  // The web view's own networking: no direct-connection retry for this one.
  await fetch(new URL("feedback/software/", telemetryServers().feedbackServer), { method: "POST", body: form });
}

/**
 * Sends the log and the system snapshot after a failed installation. Only the
 * first failure of a run sends (even when that send fails); later ones write
 * the log to the console instead. Never fails.
 */
export function sendInstallerFailLog(): void {
  if (failureReportStarted) {
    // Not captured again: each repetition would double the buffer.
    logUncaptured("[SEND_INSTALLER_FAIL_LOG]", logs.join("\n"));
    return;
  }
  failureReportStarted = true;
  sendFailureReport().catch(() => {});
}

async function sendErrorReport(record: EventRecord, error: string): Promise<void> {
  const system = await loadSystemInfo(reportedFacts().shell);
  const installerVersion = await reportedFacts().shell.app.getVersion();
  const report = {
    data: JSON.stringify(record),
    error,
    userID: record.userID,
    os,
    os_version: system.os_version,
    product: productConfig.app_name,
    version: reportedFacts().release.info?.version ?? "",
    installerVersion,
    event: record.event ?? "",
  };
  await httpFetch(reportedFacts().shell, `${telemetryServers().feedbackServer}/parse/error/`, { method: "POST", body: JSON.stringify(report) });
}

/** Hands an event that no analytics endpoint took to the feedback server. Never fails. */
export function reportEventSaveFailure(record: EventRecord, error: string): void {
  sendErrorReport(record, error).catch(() => {});
}
