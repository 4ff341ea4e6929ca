// Where usage events and reports go. The build settings name the hosts; the
// demo and the tests point the page at loopback servers instead.
import settings from "@build-settings";
import { productConfig } from "../engine/config";

export interface TelemetryServers {
  /** The analytics endpoint used first, ending in "/parse". */
  parseServer: string;
  /** The analytics endpoint used once the first has failed, for the rest of the run. */
  parseBackupServer: string;
  /** Origin of the feedback server that takes failure and error reports. */
  feedbackServer: string;
}

/** The build's servers, with `overrides` in their place. */
export function telemetryServers(overrides: Partial<TelemetryServers> = {}): Readonly<TelemetryServers> {
  return {
    parseServer: productConfig.parse_server,
    parseBackupServer: settings.parse_backup_server,
    feedbackServer: productConfig.feedback_server,
    ...overrides,
  };
}
