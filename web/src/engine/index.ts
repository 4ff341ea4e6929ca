// The installer engine: its parts, and the engine of this platform.
import { InstallerEngine, MacInstallerEngine } from "./engine";
import type { EngineReporter } from "./reporter";

export { productConfig, productTables, productLanguages, buildProductConfig, buildProductTables } from "./config";
export type { ProductConfig, ProductLanguage, ProductTable } from "./config";
export { httpFetch } from "./http";
export { EngineError, InstallError, ReleaseTrustError, errorMessage } from "./errors";
export type { InstallStep } from "./errors";
export { loadSystemInfo, assertDiskSize, MIN_INSTALL_SPACE } from "./systemInfo";
export type { SystemInfo, Cpu, Disk, Network, DiskKind } from "./systemInfo";
export { InstallerEngine, MacInstallerEngine, packageUrl } from "./engine";
export type { DownloadResult, EngineOptions, FetchInfoContext, InstallerRequest, InstallStepListener } from "./engine";
export { downloadFile } from "./download";
export type { DownloadProgress, DownloadProgressHandler, DownloadFileOptions } from "./download";
export { parseReleaseInfo } from "./releaseInfo";
export type { ReleaseInfo } from "./releaseInfo";
export { probeSystemProxy } from "./proxyProbe";
export type { EngineReport, EngineReporter, ServerPurpose } from "./reporter";

/** The engine of the platform the page runs on, raising its reports to `report`. */
export function createInstallerEngine(report: EngineReporter): InstallerEngine {
  if (os === "win") throw new Error("this installer has no Windows engine");
  return new MacInstallerEngine(report);
}
