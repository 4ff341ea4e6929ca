// What the usage events and reports say about the run that telemetry does not
// own: the release and the corrected clock (the engine's) and the UI language
// (the pages'), and the shell the machine's facts come from. Handed in when
// telemetry is built, so telemetry depends on neither.
import type { FetchInfoContext } from "../engine/engine";
import type { ReleaseInfo } from "../engine/releaseInfo";
import type { Shell } from "../shell";

/** What telemetry reaches of the shell: application facts, the machine id, the system snapshot and the HTTP client. */
export type TelemetryShell = Pick<Shell, "invoke" | "httpRequest" | "app">;

export interface ReleaseSource {
  /** The release description once fetched. */
  readonly info: ReleaseInfo | undefined;
  fetchInfo(context?: FetchInfoContext): Promise<ReleaseInfo>;
  /** True while a fetch started for an event runs. */
  readonly fetchingInfoForEvent: boolean;
  /** The local clock corrected by the server-time probe, in epoch milliseconds. */
  readonly safeDate: number;
}

export interface ReportedFacts {
  release: ReleaseSource;
  /** The current UI language code. */
  language: () => string;
  /** The shell the facts of the machine and the installer come from. */
  shell: TelemetryShell;
}
