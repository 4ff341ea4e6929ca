// Usage events, failure reports and log capture, built as one object from
// what they report (the release, the clock, the UI language), the shell the
// machine's facts come from, and where they send it. The analytics SDK itself
// loads later.
import type { EngineReport } from "../engine";
import { createAnalytics } from "./analytics";
import { engineReportSender } from "./engineEvents";
import { usageEventSender, type UsageEventSender } from "./events";
import { createFailureReports } from "./failureReport";
import { createLogCapture } from "./logCapture";
import { machineUidSource } from "./machineUid";
import type { ReportedFacts } from "./reportedFacts";
import { telemetryServers, type TelemetryServers } from "./servers";
import { sendStartEvents } from "./startEvents";

export type { EventFields, EventRecord, UsageEventSender } from "./events";
export type { TelemetryServers } from "./servers";
export type { ReleaseSource, ReportedFacts, TelemetryShell } from "./reportedFacts";
export { UNKNOWN_MACHINE_UID } from "./machineUid";

export interface TelemetryInputs extends ReportedFacts {
  /** The build's servers are used where none is given. */
  servers?: Partial<TelemetryServers>;
}

export interface Telemetry {
  /** Sends one usage event; never awaited, never fails. */
  sendParse: UsageEventSender;
  /** Sends the usage event of an engine report. */
  sendEngineReport(report: EngineReport): void;
  /** The events of a completed engine start. */
  sendStartEvents(): void;
  /** The failure report of a failed installation, once per run; never fails. */
  sendInstallerFailLog(): void;
  /** The machine user id; never fails (a fallback when it cannot be had). */
  getMachineUid(): Promise<string>;
  /** Puts every line the page logs into the buffer the failure report carries; called once at start. */
  installLogCapture(): void;
  /** The captured log, oldest line first. */
  readonly logs: readonly string[];
  /** Starts loading the analytics SDK; events sent sooner wait for it. */
  loadAnalyticsClient(): Promise<unknown>;
}

/** The telemetry of one page run; nothing is sent before it is used. */
export function createTelemetry({ servers: overrides, ...facts }: TelemetryInputs): Telemetry {
  const servers = telemetryServers(overrides);
  const analytics = createAnalytics(servers);
  const log = createLogCapture();
  const machineUid = machineUidSource(facts.shell);
  const reports = createFailureReports({ shell: facts.shell, servers, release: facts.release, machineUid, log });
  const sendParse = usageEventSender({ ...facts, analytics, machineUid, reports });
  return {
    sendParse,
    sendEngineReport: engineReportSender(sendParse),
    sendStartEvents: () => sendStartEvents(sendParse),
    sendInstallerFailLog: reports.sendInstallerFailLog,
    getMachineUid: machineUid,
    installLogCapture: log.install,
    logs: log.logs,
    loadAnalyticsClient: analytics.load,
  };
}
