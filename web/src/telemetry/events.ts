// Usage events: one object of the event class per event, built from the
// caller's fields and the installer's context, saved on the analytics server,
// with the backup endpoint and then an error report as fallbacks.
import { productConfig } from "../engine/config";
import type { ReleaseInfo } from "../engine/releaseInfo";
import { loadSystemInfo, type SystemInfo } from "../engine/systemInfo";
import type { Analytics } from "./analytics";
import type { FailureReports } from "./failureReport";
import type { ReleaseSource, ReportedFacts } from "./reportedFacts";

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
 * runs uses only what is stored. An event goes without a version when no
 * trusted release is known: a refused or unreachable feed is the moment the
 * events matter most, so it never keeps an event from being sent.
 */
async function releaseInfo(release: ReleaseSource, mayFetch: boolean): Promise<ReleaseInfo | undefined> {
  if (release.info !== undefined) return release.info;
  if (!mayFetch) return undefined;
  try {
    return await release.fetchInfo({ forEvent: true });
  } catch {
    return undefined;
  }
}

/** What the native side could not tell goes as `fallback`: the record is still sent. */
async function known<T>(question: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await question();
  } catch {
    return fallback;
  }
}

export interface UsageEventInputs extends ReportedFacts {
  analytics: Analytics;
  machineUid: () => Promise<string>;
  reports: Pick<FailureReports, "reportEventSaveFailure">;
}

/** The sender of this run's usage events. */
export function usageEventSender({
  release,
  language,
  shell,
  analytics,
  machineUid,
  reports,
}: UsageEventInputs): UsageEventSender {
  async function buildRecord(event: string, fields: EventFields, mayFetchInfo: boolean): Promise<EventRecord> {
    const system = await known<Partial<SystemInfo>>(() => loadSystemInfo(shell), {});
    const installerVersion = await known(() => shell.app.getVersion(), "");
    const userID = await machineUid();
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

  /**
   * Only a failed save is a failure of an endpoint: the primary one moves this
   * and every later event to the backup; the backup's hands the record to the
   * feedback server. An event whose save began on the primary tries the backup
   * even when another event has switched meanwhile.
   */
  async function deliver(event: string, fields: EventFields, mayFetchInfo: boolean): Promise<void> {
    const record = await buildRecord(event, fields, mayFetchInfo);
    for (;;) {
      const onBackup = analytics.usingBackupEndpoint();
      try {
        await analytics.saveObject(productConfig.parse_event_name, record);
        return;
      } catch (error) {
        if (!onBackup) {
          analytics.switchToBackupEndpoint();
          continue;
        }
        reports.reportEventSaveFailure(record, String(error));
        return;
      }
    }
  }

  // Sends one usage event; never awaited, never fails.
  return (event, fields = {}) => {
    const mayFetchInfo = !release.fetchingInfoForEvent;
    deliver(event, fields, mayFetchInfo).catch(() => {});
  };
}
