import { createStore, type StoreApi } from "zustand/vanilla";
import {
  errorMessage,
  type DownloadProgress,
  type InstallError,
  type InstallerEngine,
  type InstallStep,
} from "../../engine";
import type { UsageEventSender } from "../../telemetry/events";
import type { MessageKey } from "../locales/en";

export interface InstallTaskState {
  /** Key of the error text the failure dialog shows; null while there is none. */
  error: MessageKey | null;
  /** The latest download progress message. */
  progress: DownloadProgress | null;
  install(next: () => void): Promise<void>;
}

export type InstallTask = StoreApi<InstallTaskState>;

export interface InstallTaskDependencies {
  engine: Pick<InstallerEngine, "installer">;
  installerPath: () => string;
  language: () => string;
  /** Starts the failure report (with the page log) without waiting for it. */
  reportFailure: () => void;
  sendParse: UsageEventSender;
}

const STEPS_WITH_OWN_TEXT: readonly InstallStep[] = ["info", "download", "verify_file", "install"];

/**
 * The text for a failed installation: a full disk first, then a failed check
 * of what the release is (the integrity text, at whichever step), then the
 * step's own text.
 */
export function errorTextKey(error: unknown): MessageKey {
  const failure = error as Partial<InstallError> | null;
  if (typeof failure?.getSystemError === "function" && failure.getSystemError() === "space") return "hint_error_sapce";
  if (failure?.integrity === true) return "hint_error_step_verify_file";
  const step = failure?.step;
  if (step && STEPS_WITH_OWN_TEXT.includes(step)) return `hint_error_step_${step}` as MessageKey;
  return "hint_error_step_unkonw";
}

/** The progress page's controller: one per visit of that page. */
export function createInstallTask({
  engine,
  installerPath,
  language,
  reportFailure,
  sendParse,
}: InstallTaskDependencies): InstallTask {
  return createStore<InstallTaskState>()((set) => {
    // The shell hands over every message since its last delivery in one
    // batch (thousands a second on a fast link); the page shows the newest
    // of each batch, with one state change, once the batch is through.
    let newest: DownloadProgress | null = null;
    const showNewest = () => {
      if (newest) set({ progress: newest });
      newest = null;
    };
    const downloadProgress = (progress: DownloadProgress) => {
      if (newest === null) queueMicrotask(showNewest);
      newest = progress;
    };
    return {
      error: null,
      progress: null,
      async install(next) {
        set({ error: null, progress: null });
        sendParse("StartInstall", { eventInfo: installerPath(), eventInfo1: "no" });
        const startedAt = performance.now();
        try {
          await engine.installer({
            installerLang: language(),
            downloadProgress,
          });
        } catch (error) {
          set({ error: errorTextKey(error) });
          console.error("installer fail", String(error));
          const step = (error as Partial<InstallError> | null)?.step;
          sendParse("InstallFail", { error: errorMessage(error), setp: step });
          reportFailure();
          return;
        }
        sendParse("InstallSuccess", { eventInfo: String((performance.now() - startedAt) / 1000) });
        next();
      },
    };
  });
}
