// The analytics client: the SDK builds and encodes the objects, our transport
// sends them, to the primary endpoint until an event fails there and to the
// backup endpoint for the rest of the run after that. Events saved before the
// SDK has loaded wait for it, in the order they were sent.
import { telemetryServers } from "./servers";

type ParseClient = typeof import("./parseClient");

let onBackup = false;
let client: Promise<ParseClient> | undefined;

function endpointInUse(): string {
  const { parseServer, parseBackupServer } = telemetryServers();
  return onBackup ? parseBackupServer : parseServer;
}

/** Starts loading the SDK (once); what waits for it resolves when it is ready. */
export function loadAnalyticsClient(): Promise<ParseClient> {
  client ??= import("./parseClient").then((loaded) => {
    loaded.startParseClient(endpointInUse);
    return loaded;
  });
  return client;
}

export function usingBackupEndpoint(): boolean {
  return onBackup;
}

export function switchToBackupEndpoint(): void {
  onBackup = true;
}

/** Saves one object of the event class; fails with the save's Parse.Error. */
export async function saveObject(className: string, fields: Record<string, string>): Promise<void> {
  await (await loadAnalyticsClient()).saveParseObject(className, fields);
}
