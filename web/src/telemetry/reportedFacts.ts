// What the usage events and reports say about the run that telemetry does not
// own: the release and the corrected clock (the engine's) and the UI language
// (the pages'). Handed in at start-up, so telemetry depends on neither.
import type { FetchInfoContext } from "../engine/engine";
import type { ReleaseInfo } from "../engine/releaseInfo";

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
}

let facts: ReportedFacts | undefined;

export function setReportedFacts(handed: ReportedFacts): void {
  facts = handed;
}

export function reportedFacts(): ReportedFacts {
  if (facts === undefined) throw new Error("telemetry is used before it was set up");
  return facts;
}
