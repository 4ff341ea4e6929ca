import { createStore, type StoreApi } from "zustand/vanilla";
import type { InstallerEngine } from "../../engine";
import type { CloseRequestedEvent } from "../../shell";
import type { UsageEventSender } from "../../telemetry/events";
import type { PageShell } from "../pageServices";
import { isInstalling } from "./installerStore";

export interface QuitState {
  openQuitDialog: boolean;
  setOpenQuitDialog(open: boolean): void;
  /** Closes the window without asking again (the quitting flag is never cleared). */
  quit(): void;
}

export type QuitStore = StoreApi<QuitState>;

export interface QuitStoreDependencies {
  engine: Pick<InstallerEngine, "step">;
  sendParse: UsageEventSender;
  shell: Pick<PageShell, "inShell" | "window">;
}

export function createQuitStore({ engine, sendParse, shell }: QuitStoreDependencies): QuitStore {
  let quitting = false;
  const store = createStore<QuitState>()((set) => ({
    openQuitDialog: false,
    setOpenQuitDialog: (open) => set({ openQuitDialog: open }),
    quit() {
      quitting = true;
      void shell.window.close();
    },
  }));

  // Every close request, whatever raised it: refused while installing, confirmed
  // on the welcome page, let through once installed or once the user chose Quit.
  const onCloseRequested = (event: CloseRequestedEvent): void => {
    const step = engine.step;
    if (isInstalling(step)) {
      event.preventDefault();
      sendParse("InstallingClickQuit");
    } else if (step === "none" && !quitting) {
      event.preventDefault();
      store.setState({ openQuitDialog: true });
    }
  };
  if (shell.inShell) shell.window.onCloseRequested(onCloseRequested);
  return store;
}
