import { createStore, type StoreApi } from "zustand/vanilla";
import type { InstallerEngine, InstallStep } from "../../engine";

export interface InstallerState {
  /** The engine's step, mirrored synchronously by the engine's step listener. */
  step: InstallStep;
  /** The folder the product goes into. */
  installerPath: string;
}

export type InstallerStore = StoreApi<InstallerState>;
export type EngineStepSource = Pick<
  InstallerEngine,
  "step" | "defaultInstallerPath" | "setOnInstallerStep" | "setOnInited"
>;

export function createInstallerStore(engine: EngineStepSource): InstallerStore {
  const store = createStore<InstallerState>()(() => ({
    step: engine.step,
    installerPath: engine.defaultInstallerPath,
  }));
  engine.setOnInstallerStep((step) => store.setState({ step }));
  engine.setOnInited(() => store.setState({ installerPath: engine.defaultInstallerPath }));
  return store;
}

/** Steps during which an installation runs and cannot be interrupted. */
export function isInstalling(step: InstallStep): boolean {
  return step !== "none" && step !== "installed";
}
