import { createStore, type StoreApi } from "zustand/vanilla";
import { DEBUG_SERVER_URL_KEY, DEBUG_TEST_KEY } from "../../engine";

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
  storage?: Storage;
  reload?: () => void;
}

export function createDebugStore({
  storage = localStorage,
  reload = () => window.location.reload(),
}: DebugStoreOptions = {}): DebugStore {
  let clicks = 0;
  let resetTimer: ReturnType<typeof setTimeout> | undefined;

  return createStore<DebugState>()((set, get) => ({
    debugTest: storage.getItem(DEBUG_TEST_KEY) === "true",
    debugServerUrl: storage.getItem(DEBUG_SERVER_URL_KEY),
    setDebugTest(on) {
      if (on) storage.setItem(DEBUG_TEST_KEY, "true");
      else storage.removeItem(DEBUG_TEST_KEY);
      set({ debugTest: on });
    },
    setDebugServerUrl(url) {
      if (url) storage.setItem(DEBUG_SERVER_URL_KEY, url);
      else storage.removeItem(DEBUG_SERVER_URL_KEY);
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
