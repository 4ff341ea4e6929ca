// The installer engine: its parts, and the engine of this platform.
import { InstallerEngine, MacInstallerEngine, type EngineOptions, type EngineShell } from "./engine";
import type { EngineReporter } from "./reporter";

export { productConfig, productTables, productLanguages, buildProductConfig, buildProductTables } from "./config";
export type { ProductConfig, ProductLanguage, ProductTable } from "./config";
export { httpFetch } from "./http";
export { EngineError, InstallError, ReleaseTrustError, errorMessage } from "./errors";
export type { InstallStep } from "./errors";
export { loadSystemInfo, assertDiskSize, MIN_INSTALL_SPACE } from "./systemInfo";
export type { SystemInfo, Cpu, Disk, Network, DiskKind } from "./systemInfo";
export { InstallerEngine, MacInstallerEngine, packageUrl } from "./engine";
export { storedDebugServer } from "./debugServer";
export type { DebugServer } from "./debugServer";
export type {
  DownloadResult,
  EngineOptions,
  EngineShell,
  FetchInfoContext,
  InstallerRequest,
  InstallStepListener,
} from "./engine";
export { downloadFile } from "./download";
export type { DownloadProgress, DownloadProgressHandler, DownloadFileOptions } from "./download";
export type { ReleaseInfo } from "./releaseInfo";
export { probeSystemProxy } from "./proxyProbe";
export type { EngineReport, EngineReporter, ServerPurpose } from "./reporter";

/** The engine of the platform the page runs on, over `shell`, raising its reports to `report`. */
export function createInstallerEngine(
  shell: EngineShell,
  report: EngineReporter,
  options: EngineOptions = {},
): InstallerEngine {
  return new MacInstallerEngine(shell, report, options);
}
