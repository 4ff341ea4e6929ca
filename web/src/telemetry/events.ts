// Usage events: one object of the event class per event, built from the
// caller's fields and the installer's context, saved on the analytics server,
// with the backup endpoint and then an error report as fallbacks.
import { productConfig } from "../engine/config";
import type { ReleaseInfo } from "../engine/releaseInfo";
import { loadSystemInfo } from "../engine/systemInfo";
import { app } from "../shell";
import { saveObject, switchToBackupEndpoint, usingBackupEndpoint } from "./analytics";
import { reportEventSaveFailure } from "./failureReport";
import { getMachineUid } from "./machineUid";
import { reportedFacts, type ReleaseSource } from "./reportedFacts";

export type EventFields = Record<string, unknown>;

/** Every value of a record is text; the fields keep the order they were set in. */
export type EventRecord = Record<string, string>;

/** The shape of `sendParse`, for the code it is handed to. */
export type UsageEventSender = (event: string, fields?: EventFields) => void;

const FIELD_LIMIT = 900;

/**
 * The release description for a record. A failed fetch of it sends
 * "ServerRequestFailed" events, whose records would fetch again, and so on
 * while the update servers stay down; so an event started while such a fetch
 * runs uses only what is stored, and goes without a version if nothing is.
 */
async function releaseInfo(release: ReleaseSource, mayFetch: boolean): Promise<ReleaseInfo | undefined> {
  if (release.info !== undefined) return release.info;
  if (!mayFetch) return undefined;
  return release.fetchInfo({ forEvent: true });
}

async function buildRecord(event: string, fields: EventFields, mayFetchInfo: boolean): Promise<EventRecord> {
  const system = await loadSystemInfo();
  const installerVersion = await app.getVersion();
  const userID = await getMachineUid();
  const { release, language } = reportedFacts();
  const info = await releaseInfo(release, mayFetchInfo);
  const record: EventRecord = {
    event,
    name: productConfig.app_name,
    os,
    osVersion: system.os_version ?? "",
    version: info?.version ?? "",
    installerVersion,
    userID,
    language: language(),
    device: system.name || "unknown",
    eventTime: new Date(release.safeDate).toISOString(),
  };
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined || value === null || value === "") continue;
    const text = String(value);
    record[key] = text.length > FIELD_LIMIT ? text.slice(0, FIELD_LIMIT) : text;
  }
  return record;
}

function errorText(error: unknown): string {
  return String(error);
}

async function deliver(event: string, fields: EventFields, mayFetchInfo: boolean): Promise<void> {
  for (;;) {
    let record: EventRecord | undefined;
    try {
      record = await buildRecord(event, fields, mayFetchInfo);
      await saveObject(productConfig.parse_event_name, record);
      return;
    } catch (error) {
      // Whoever fails first on the primary endpoint moves every later event to the backup.
      if (!usingBackupEndpoint()) {
        switchToBackupEndpoint();
        continue;
      }
      if (record !== undefined) reportEventSaveFailure(record, errorText(error));
      return;
    }
  }
}

/** Sends one usage event; never awaited, never fails. */
export function sendParse(event: string, fields: EventFields = {}): void {
  const mayFetchInfo = !reportedFacts().release.fetchingInfoForEvent;
  deliver(event, fields, mayFetchInfo).catch(() => {});
}
