// The page's stores, created once at page start (after the engine, before the
// first drawing): creating them registers their listeners with the engine and
// the window.
import { installerEngine } from "../../engine";
import { createDebugStore, type DebugStore } from "./debugStore";
import { createInstallerStore, type InstallerStore } from "./installerStore";
import { createQuitStore, type QuitStore } from "./quitStore";

export let installerStore: InstallerStore;
export let debugStore: DebugStore;
export let quitStore: QuitStore;

export function createStores(): void {
  installerStore = createInstallerStore(installerEngine);
  debugStore = createDebugStore();
  quitStore = createQuitStore(installerEngine);
}
