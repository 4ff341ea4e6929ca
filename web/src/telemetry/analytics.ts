// The analytics client: the SDK builds and encodes the objects, our transport
// sends them, to the primary endpoint until an event fails there and to the
// backup endpoint for the rest of the run after that. Events saved before the
// SDK has loaded wait for it, in the order they were sent.
import type { TelemetryServers } from "./servers";

type ParseClient = typeof import("./parseClient");

export interface Analytics {
  /** Starts loading the SDK (once); what waits for it resolves when it is ready. */
  load(): Promise<ParseClient>;
  usingBackupEndpoint(): boolean;
  switchToBackupEndpoint(): void;
  /** Saves one object of the event class; fails with the save's Parse.Error. */
  saveObject(className: string, fields: Record<string, string>): Promise<void>;
}

export function createAnalytics(servers: Readonly<TelemetryServers>): Analytics {
  let onBackup = false;
  let client: Promise<ParseClient> | undefined;
  const endpointInUse = () => (onBackup ? servers.parseBackupServer : servers.parseServer);
  const load = () => {
    client ??= import("./parseClient").then((loaded) => {
      loaded.startParseClient(endpointInUse);
      return loaded;
    });
    return client;
  };
  return {
    load,
    usingBackupEndpoint: () => onBackup,
    switchToBackupEndpoint() {
      onBackup = true;
    },
    async saveObject(className, fields) {
      await (await load()).saveParseObject(className, fields);
    },
  };
}
