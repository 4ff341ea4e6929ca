// A stand-in for the page's bridge module with a working close-request
// machinery: handlers run in order and the window goes when none cancels.
import type { CloseRequestedEvent, CloseRequestedHandler } from "../../shell";

const handlers: CloseRequestedHandler[] = [];

export const windowLog: string[] = [];
export const openedUrls: string[] = [];

export function resetFakeShell(): void {
  handlers.length = 0;
  windowLog.length = 0;
  openedUrls.length = 0;
}

export const fakeShellModule = {
  DRAG_REGION_ATTRIBUTE: "data-drag-region",
  isInShell: () => true,
  // The pages reach the native commands only through what they are handed.
  invoke: async (cmd: string) => {
    throw `command ${cmd} not found`;
  },
  opener: {
    openUrl: async (url: string) => {
      openedUrls.push(url);
    },
  },
  currentWindow: {
    async close(): Promise<void> {
      windowLog.push("close-requested");
      let cancelled = false;
      const event: CloseRequestedEvent = {
        preventDefault: () => {
          cancelled = true;
        },
        isPreventDefault: () => cancelled,
      };
      for (const handler of [...handlers]) await handler(event);
      if (!cancelled) windowLog.push("destroyed");
    },
    async hide(): Promise<void> {
      windowLog.push("hidden");
    },
    onCloseRequested(handler: CloseRequestedHandler): () => void {
      handlers.push(handler);
      return () => {
        const index = handlers.indexOf(handler);
        if (index >= 0) handlers.splice(index, 1);
      };
    },
  },
};
