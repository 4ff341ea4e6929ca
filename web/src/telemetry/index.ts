// Usage events, failure reports and log capture.
import { setReportedFacts, type ReportedFacts } from "./reportedFacts";
import { setTelemetryServers, type TelemetryServers } from "./servers";

export { sendParse } from "./events";
export type { EventFields, EventRecord, UsageEventSender } from "./events";
export { loadAnalyticsClient } from "./analytics";
export type { TelemetryServers } from "./servers";
export type { ReleaseSource, ReportedFacts, TelemetryShell } from "./reportedFacts";
export { sendEngineReport } from "./engineEvents";
export { sendStartEvents } from "./startEvents";
export { installLogCapture } from "./logCapture";
export { sendInstallerFailLog } from "./failureReport";
export { getMachineUid, UNKNOWN_MACHINE_UID } from "./machineUid";

/**
 * Sets telemetry up; called once at the page's start, before any event. It is
 * handed what it reports (the release, the clock, the UI language) and where
 * it sends it. The analytics SDK itself loads later.
 */
export function setUpTelemetry(facts: ReportedFacts, servers: Partial<TelemetryServers> = {}): void {
  setReportedFacts(facts);
  setTelemetryServers(servers);
}
