import settings from "@build-settings";
import type { Shell } from "../shell";
import type { NativeCommands } from "../shell/commands";
import { productConfig, timeServerUrl } from "./config";
import { storedDebugServer, type DebugServer } from "./debugServer";
import { downloadFile, type DownloadProgressHandler } from "./download";
import { errorMessage, InstallError, kindOf, ReleaseTrustError, type InstallStep } from "./errors";
import { httpFetch } from "./http";
import { RELEASE_FILE, SIGNATURE_FILE, type ReleaseInfo } from "./releaseInfo";
import type { EngineReporter, ServerPurpose } from "./reporter";

/** What the engine reaches of the shell. */
export type EngineShell = Pick<Shell, "invoke" | "channel" | "httpRequest" | "path">;

export type InstallStepListener = (step: InstallStep) => void;
export type InitedListener = () => void;

export interface EngineOptions {
  /** The server whose "date" header corrects the local clock; null: no correction. */
  timeServerUrl?: string | null;
  /** The update servers in the order tried (when the debug override is off). */
  updateServers?: readonly string[];
  /**
   * Whether release descriptions come with a signature the native side
   * checks: true when the build names a maker's key.
   */
  signedReleases?: boolean;
  /** The test mode's setting; the one kept in local storage when not given. */
  debugServer?: DebugServer;
}

export interface FetchInfoContext {
  /**
   * Set by the usage-event builder when it fetches the release description for
   * a record. While such a fetch runs, `fetchingInfoForEvent` is true, so the
   * builder can build the failure events of that fetch without fetching again.
   */
  forEvent?: boolean;
}

export interface DownloadResult {
  /** The package file's path. */
  output: string;
  /** The digest the package must have. */
  sha512: string;
}

export interface InstallerRequest {
  downloadProgress?: DownloadProgressHandler;
  installerLang?: string;
}

/** A server-time difference up to this is not treated as a wrong clock. */
const CLOCK_TOLERANCE_MS = 6000;

/**
 * A server date further off than this is the server's fault, not the local
 * clock's: corrected by it, event times would be nonsense, or no date at all
 * (every event would then fail to be built).
 */
const CLOCK_PLAUSIBLE_MS = 10 * 365.25 * 24 * 3600 * 1000;

/**
 * The update server and a relative package path, with exactly one "/"
 * between. Each segment of the path is %-encoded ("Marlow Sonara.zip" has a
 * blank), the "/" between them kept; the native side decodes the URL's path
 * once to compare it with the signed one.
 */
export function packageUrl(server: string, packagePath: string): string {
  const encoded = packagePath.split("/").map(encodeURIComponent).join("/");
  return encoded.startsWith("/") ? server + encoded : `${server}/${encoded}`;
}

function requestHeaders(): Record<string, string> {
  return { "User-Agent": navigator.userAgent };
}

/** The page's installation logic: release information, download, and the step machine. */
export abstract class InstallerEngine {
  protected _info: ReleaseInfo | undefined = undefined;
  protected _installerStep: InstallStepListener = () => {};
  protected _step: InstallStep = "none";
  protected _inited: InitedListener = () => {};
  inited = false;
  protected _timeOffset = 0;
  protected _downloadFolder: Promise<string> | undefined = undefined;

  private readonly timeServerUrl: string | null;
  private readonly updateServers: readonly string[];
  private readonly signedReleases: boolean;
  private readonly debugServer: DebugServer;
  private eventFetches = 0;
  /** The server whose description was taken: it holds the package that description names. */
  private infoServer: string | undefined = undefined;
  private infoFetch: Promise<ReleaseInfo> | undefined = undefined;

  constructor(
    protected readonly shell: EngineShell,
    private readonly report: EngineReporter,
    options: EngineOptions = {},
  ) {
    this.timeServerUrl = options.timeServerUrl !== undefined ? options.timeServerUrl : timeServerUrl;
    this.updateServers = options.updateServers ?? productConfig.update_servers;
    this.signedReleases = options.signedReleases ?? settings.release_public_keys.length > 0;
    this.debugServer = options.debugServer ?? storedDebugServer();
  }

  abstract get defaultInstallerPath(): string;
  abstract installer(request: InstallerRequest): Promise<void>;
  abstract verifyFile(filePath: string, sha512: string): Promise<void>;
  abstract install(zipPath: string): Promise<void>;
  abstract open(): Promise<void>;

  get info(): ReleaseInfo | undefined {
    return this._info;
  }

  get step(): InstallStep {
    return this._step;
  }

  /** True while a release fetch started by the usage-event builder runs. */
  get fetchingInfoForEvent(): boolean {
    return this.eventFetches > 0;
  }

  /** The local clock corrected by the server-time probe, in epoch milliseconds. */
  get safeDate(): number {
    return Date.now() + this._timeOffset;
  }

  /** Read afresh on every call: the test-server mode changes it between runs. */
  get serverUrls(): string[] {
    if (this.debugServer.testMode()) return [this.debugServer.serverUrl() ?? ""];
    return [...this.updateServers];
  }

  /**
   * Tries `attempt` on each update server in turn until one succeeds; throws
   * the last error. A `first` server that is on the list is tried before the
   * others, which keep their order.
   */
  async queueServerUrls<T>(
    purpose: ServerPurpose,
    attempt: (server: string) => Promise<T>,
    first?: string,
  ): Promise<T> {
    let lastError: unknown = new Error("no update server configured");
    let anyFailed = false;
    const servers = this.serverUrls;
    if (first !== undefined && servers.includes(first))
      servers.sort((a, b) => Number(b === first) - Number(a === first));
    for (const server of servers) {
      try {
        const result = await attempt(server);
        if (anyFailed) this.report({ kind: "spareServerUsed", server, purpose });
        return result;
      } catch (error) {
        lastError = error;
        anyFailed = true;
        this.report({ kind: "serverRequestFailed", server, purpose, message: errorMessage(error) });
        // A full disk here is no server's fault: the next one cannot help,
        // and its own failure would hide why the user must make room.
        if (kindOf(error) === "diskFull") throw error;
      }
    }
    throw lastError;
  }

  /**
   * A caller that comes while a fetch runs shares it: the failure events of
   * that fetch build their records on it instead of asking every server
   * again, so one refused or unreachable server is one event, not two.
   */
  fetchInfo(context: FetchInfoContext = {}): Promise<ReleaseInfo> {
    this.infoFetch ??= this.fetchInfoOnce(context).finally(() => {
      this.infoFetch = undefined;
    });
    return this.infoFetch;
  }

  private async fetchInfoOnce(context: FetchInfoContext): Promise<ReleaseInfo> {
    if (context.forEvent) this.eventFetches += 1;
    try {
      return await this.queueServerUrls("fetch_info", async (server) => {
        const response = await httpFetch(this.shell, `${server}/${RELEASE_FILE}`, {
          method: "GET",
          headers: requestHeaders(),
        });
        if (response.status < 200 || response.status > 299) {
          throw new Error(`fetch info fail code ${response.status} url ${response.url} message ${response.statusText}`);
        }
        const info = await this.read(server, response.body);
        this._info = info;
        this.infoServer = server;
        console.info("install info", info);
        return info;
      });
    } finally {
      if (context.forEvent) this.eventFetches -= 1;
    }
  }

  /**
   * Has the native side read the description and, when the build names a
   * maker's key, check it against its signature, which lies beside it on the
   * same server. Either failure fails this server, so the next one is tried;
   * only a refusal counts as a failed integrity check. The native side then
   * downloads, checks and installs only the release it trusted.
   */
  private async read(server: string, description: string): Promise<ReleaseInfo> {
    // The address only goes into the native side's refusal line.
    const args: NativeCommands["trust_release"]["args"] = { description, url: `${server}/${RELEASE_FILE}` };
    if (this.signedReleases) {
      const response = await httpFetch(this.shell, `${server}/${SIGNATURE_FILE}`, {
        method: "GET",
        headers: requestHeaders(),
      });
      // A missing signature is the native side's to refuse, in its words.
      if (response.status >= 200 && response.status <= 299) args.signature = response.body;
    }
    try {
      return await this.shell.invoke("trust_release", args);
    } catch (error) {
      // A portal page served with status 200 is no release anyone refused.
      if (kindOf(error) === "unreadable") throw error;
      throw new ReleaseTrustError(errorMessage(error), kindOf(error));
    }
  }

  /** Measures the local clock's error once, for the time stamps of usage events. Never fails. */
  async fetchServerTime(): Promise<void> {
    if (this.timeServerUrl === null) return;
    try {
      const response = await httpFetch(this.shell, this.timeServerUrl, { method: "OPTIONS" });
      const date = response.headers["date"];
      if (date === undefined) return;
      const serverTime = Date.parse(date);
      if (Number.isNaN(serverTime)) return;
      const difference = serverTime - Date.now();
      if (Math.abs(difference) > CLOCK_PLAUSIBLE_MS) {
        throw new Error(`server date "${date}" is more than 10 years from the local clock; the local clock stays`);
      }
      if (Math.abs(difference) > CLOCK_TOLERANCE_MS) this._timeOffset = difference;
    } catch (error) {
      console.warn("fetch server time", error);
    }
  }

  /**
   * The per-user cache folder for the package: "marlow-sonara-installer".
   * Worked out once (start-up asks ahead), so Install waits for no round
   * trips to the shell before the download; a failed answer is asked again.
   */
  protected downloadFolder(): Promise<string> {
    if (this._downloadFolder === undefined) {
      const name = `${productConfig.app_name.replace(/\s+/g, "-")}-installer`.toLowerCase();
      const folder = this.shell.path.cacheDir().then((cache) => this.shell.path.join(cache, name));
      this._downloadFolder = folder;
      folder.catch(() => {
        if (this._downloadFolder === folder) this._downloadFolder = undefined;
      });
    }
    return this._downloadFolder;
  }

  /** Downloads the current release's package into the download folder. */
  async download(progressHandler?: DownloadProgressHandler): Promise<DownloadResult> {
    const folder = await this.downloadFolder();
    const info = this._info ?? (await this.fetchInfo());
    // Two round trips to the shell while the progress page draws: they go
    // out together, and the download waits for the slower one only.
    const [output] = await Promise.all([
      this.shell.path.join(folder, `installer-${info.version}.zip`),
      this.shell.invoke("fs_mkdir", { path: folder, recursive: true }),
    ]);
    console.log("download output", output);
    const options = { progressHandler, headers: requestHeaders(), resume: info.sha512 };
    if (info.path.startsWith("http")) {
      await downloadFile(this.shell, info.path, output, options);
    } else {
      // A mirror whose description was refused may hold a package to match it:
      // the server that gave the trusted description is asked first.
      await this.queueServerUrls(
        "download_zip",
        (server) => downloadFile(this.shell, packageUrl(server, info.path), output, options),
        this.infoServer,
      );
    }
    return { output, sha512: info.sha512 };
  }

  /** Removes the download folder; a failure only costs disk space. */
  async clean(): Promise<void> {
    try {
      await this.shell.invoke("fs_remove", { dir: await this.downloadFolder() });
    } catch (error) {
      console.warn("clean cache", error);
    }
  }

  /** Clock probe, then the release description. Never fails. */
  async init(): Promise<void> {
    void this.downloadFolder().catch(() => {});
    await this.fetchServerTime();
    try {
      await this.fetchInfo();
    } catch (error) {
      console.warn("init fetchInfo ", error);
    }
    this._inited();
    this.inited = true;
  }

  setOnInited(listener: InitedListener): void {
    this._inited = listener;
    if (this.inited) listener();
  }

  setOnInstallerStep(listener: InstallStepListener): void {
    this._installerStep = listener;
  }

  onInstallerStep(step: InstallStep): void {
    this._step = step;
    this._installerStep(step);
  }
}

export class MacInstallerEngine extends InstallerEngine {
  protected _installerFilePath: string | undefined = undefined;
  protected _installerPath = "/Applications";
  protected _language = "en";

  get defaultInstallerPath(): string {
    return this._installerPath;
  }

  /** Runs one installation; rejects with an InstallError naming the step that failed. */
  async installer({ downloadProgress, installerLang }: InstallerRequest): Promise<void> {
    if (installerLang) this._language = installerLang;
    try {
      this.onInstallerStep("info");
      if (this._info === undefined) await this.fetchInfo();
      this.onInstallerStep("download");
      const { output, sha512 } = await this.download(downloadProgress);
      this.onInstallerStep("verify_file");
      await this.verifyFile(output, sha512);
      this.onInstallerStep("install");
      await this.install(output);
    } catch (error) {
      const failure = new InstallError(
        this._step,
        errorMessage(error),
        error instanceof ReleaseTrustError,
        kindOf(error),
      );
      this.onInstallerStep("none");
      throw failure;
    }
    this.onInstallerStep("clean");
    await this.clean();
    this.onInstallerStep("installed");
  }

  async verifyFile(filePath: string, sha512: string): Promise<void> {
    const matches = await this.shell.invoke("verify_file", { filepath: filePath, sha512 });
    if (matches) return;
    // A file that fails its digest is of no use: it goes with its folder, so
    // no later attempt can build on it.
    await this.clean();
    throw new Error("File validation failed, data inconsistent");
  }

  async install(zipPath: string): Promise<void> {
    const installed = await this.shell.invoke("install_mac", { zipPath });
    console.log("install path", installed);
    this._installerFilePath = installed;
  }

  /** Opens the installed application in the installer's language. */
  async open(): Promise<void> {
    const appPath =
      this._installerFilePath ?? (await this.shell.path.join(this._installerPath, `${productConfig.app_name}.app`));
    await this.shell.invoke("mac_open_app", { path: appPath, lang: this._language });
  }
}
