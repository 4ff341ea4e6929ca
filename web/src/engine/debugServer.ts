// The test mode: switched on from the welcome page, it replaces the configured
// update servers with the one server typed into the test panel. Kept in local
// storage, so it outlives the reload that starts the engine over.

/** Local-storage keys of the test mode: on, it takes its one update server from the second. */
export const DEBUG_TEST_KEY = "debug_test";
export const DEBUG_SERVER_URL_KEY = "debug_server_url";

/** The test mode's setting, read afresh on every call. */
export interface DebugServer {
  testMode(): boolean;
  /** The typed server; null when none is stored. */
  serverUrl(): string | null;
  setTestMode(on: boolean): void;
  /** Stores the server, or forgets it when empty. */
  setServerUrl(url: string | null | undefined): void;
}

export function storedDebugServer(storage: Storage = localStorage): DebugServer {
  return {
    testMode: () => storage.getItem(DEBUG_TEST_KEY) === "true",
    serverUrl: () => storage.getItem(DEBUG_SERVER_URL_KEY),
    setTestMode(on) {
      if (on) storage.setItem(DEBUG_TEST_KEY, "true");
      else storage.removeItem(DEBUG_TEST_KEY);
    },
    setServerUrl(url) {
      if (url) storage.setItem(DEBUG_SERVER_URL_KEY, url);
      else storage.removeItem(DEBUG_SERVER_URL_KEY);
    },
  };
}
