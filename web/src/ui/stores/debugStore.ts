import { createStore, type StoreApi } from "zustand/vanilla";
import { storedDebugServer, type DebugServer } from "../../engine";

/** Five Shift-clicks, each within this time of the one before, switch test mode on. */
export const GESTURE_WINDOW_MS = 200;
const GESTURE_CLICKS = 5;

export interface DebugState {
  debugTest: boolean;
  debugServerUrl: string | null;
  setDebugTest(on: boolean): void;
  /** Stores (or forgets) the test server and reloads, so the engine and stores start over from storage. */
  setDebugServerUrl(url?: string | null): void;
  removeDebugTest(): void;
  triggerOnClick(event: { shiftKey: boolean }): void;
}

export type DebugStore = StoreApi<DebugState>;

export interface DebugStoreOptions {
  /** The setting the engine reads its test server from. */
  debugServer?: DebugServer;
  reload?: () => void;
}

export function createDebugStore({
  debugServer = storedDebugServer(),
  reload = () => window.location.reload(),
}: DebugStoreOptions = {}): DebugStore {
  let clicks = 0;
  let resetTimer: ReturnType<typeof setTimeout> | undefined;

  return createStore<DebugState>()((set, get) => ({
    debugTest: debugServer.testMode(),
    debugServerUrl: debugServer.serverUrl(),
    setDebugTest(on) {
      debugServer.setTestMode(on);
      set({ debugTest: on });
    },
    setDebugServerUrl(url) {
      debugServer.setServerUrl(url);
      reload();
    },
    removeDebugTest() {
      get().setDebugTest(false);
      get().setDebugServerUrl(null);
    },
    triggerOnClick(event) {
      clearTimeout(resetTimer);
      resetTimer = undefined;
      if (!event.shiftKey) {
        clicks = 0;
        return;
      }
      clicks += 1;
      if (clicks === GESTURE_CLICKS) {
        get().setDebugTest(true);
        return;
      }
      resetTimer = setTimeout(() => {
        clicks = 0;
      }, GESTURE_WINDOW_MS);
    },
  }));
}
