// The real Parse Server of the event tests, one per test file, read back
// with the master key.
import settings from "@build-settings";
import { afterAll, beforeAll } from "vitest";
import { startParseServer, type RunningParseServer } from "../../../../tests/servers/parse-server.mjs";

export type StoredEvent = Record<string, string> & { objectId: string; createdAt: string };

export interface ParsePeer {
  readonly url: string;
  /** The stored objects of a class matching a Parse query, oldest first. */
  find(className: string, where: Record<string, unknown>): Promise<StoredEvent[]>;
}

export function useParseServer(): ParsePeer {
  let server: RunningParseServer | undefined;
  beforeAll(async () => {
    server = await startParseServer({ appId: settings.parse_application_id });
  }, 90000);
  afterAll(async () => {
    await server?.stop();
  }, 30000);
  const running = (): RunningParseServer => {
    if (!server) throw new Error("the Parse Server has not started");
    return server;
  };
  return {
    get url() {
      return running().url;
    },
    async find(className, where) {
      const { url, appId, masterKey } = running();
      const query = new URLSearchParams({ where: JSON.stringify(where), order: "createdAt" });
      const response = await fetch(`${url}/classes/${className}?${query.toString()}`, {
        headers: { "X-Parse-Application-Id": appId, "X-Parse-Master-Key": masterKey },
      });
      if (!response.ok) throw new Error(`query failed: ${response.status} ${await response.text()}`);
      return ((await response.json()) as { results: StoredEvent[] }).results;
    },
  };
}
