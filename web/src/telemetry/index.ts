// Usage events, failure reports and log capture.
import { engineReports } from "../engine";
import { sendEngineReport } from "./engineEvents";
import { sendParse } from "./events";

export { sendParse } from "./events";
export type { EventFields, EventRecord } from "./events";
export { loadAnalyticsClient, setUpAnalytics } from "./analytics";
export type { TelemetryServers } from "./servers";
export { sendStartEvents } from "./startEvents";
export { installLogCapture } from "./logCapture";
export { sendInstallerFailLog } from "./failureReport";
export { getMachineUid, UNKNOWN_MACHINE_UID } from "./machineUid";

declare global {
  interface Window {
    sendParse: typeof sendParse;
  }
}

/**
 * Makes `sendParse` a global function of the page, for every page module, and
 * turns the engine's reports into usage events from now on.
 */
export function publishSendParse(): void {
  window.sendParse = sendParse;
  engineReports.connect(sendEngineReport);
}
