// What the engine tells the rest of the page while it works. The engine only
// raises these; whoever hands it the reporter decides what becomes of them
// (the usage events), so the engine depends on none of that.

/** What an update-server request is for; it goes into the usage events. */
export type ServerPurpose = "fetch_info" | "download_zip";

export type EngineReport =
  | { kind: "serverRequestFailed"; server: string; purpose: ServerPurpose; message: string }
  | { kind: "spareServerUsed"; server: string; purpose: ServerPurpose };

export type EngineReporter = (report: EngineReport) => void;
