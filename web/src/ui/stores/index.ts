// The page's stores, created once at page start (after the engine, before the
// first drawing): creating them registers their listeners with the engine and
// the window.
import type { DebugServer } from "../../engine";
import type { UsageEventSender } from "../../telemetry/events";
import type { PageShell } from "../pageServices";
import { createDebugStore, type DebugStore } from "./debugStore";
import { createInstallerStore, type EngineStepSource, type InstallerStore } from "./installerStore";
import { createQuitStore, type QuitStore } from "./quitStore";

export interface PageStores {
  installer: InstallerStore;
  quit: QuitStore;
  debug: DebugStore;
}

export interface PageStoreDependencies {
  engine: EngineStepSource;
  sendParse: UsageEventSender;
  shell: PageShell;
  /** The test mode's setting, the one the engine reads. */
  debugServer: DebugServer;
}

export function createPageStores({ engine, sendParse, shell, debugServer }: PageStoreDependencies): PageStores {
  return {
    installer: createInstallerStore(engine),
    debug: createDebugStore({ debugServer }),
    quit: createQuitStore({ engine, sendParse, shell }),
  };
}
