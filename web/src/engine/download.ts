import type { DownloadProgress, Shell } from "../shell";
import type { NativeCommands } from "../shell/commands";
import { failureKind } from "../shell/failure";

export type { DownloadProgress };

export type DownloadProgressHandler = (progress: DownloadProgress) => void;

export interface DownloadFileOptions {
  progressHandler?: DownloadProgressHandler;
  headers?: Record<string, string>;
  noProxy?: boolean;
  /**
   * The digest the finished file must have. Given, the transfer continues a
   * partial file an earlier attempt for the same URL and digest left behind.
   */
  resume?: string;
}

/**
 * Downloads `url` into `filePath` through the native `download` command (a
 * GET: the native side refuses a body). A transfer that could not be sent is
 * tried once more with every proxy off.
 */
export async function downloadFile(
  shell: Pick<Shell, "invoke" | "channel">,
  url: string,
  filePath: string,
  options: DownloadFileOptions = {},
): Promise<void> {
  const { progressHandler, headers = {}, noProxy, resume } = options;
  const onProgress = shell.channel<DownloadProgress>((message) => progressHandler?.(message));
  const args: NativeCommands["download"]["args"] = { url, filePath, onProgress, headers };
  if (noProxy) args.noProxy = true;
  if (resume !== undefined) args.resume = resume;
  try {
    await shell.invoke("download", args);
  } catch (error) {
    if (noProxy || failureKind(error) !== "notSent") throw error;
    await downloadFile(shell, url, filePath, { ...options, noProxy: true });
  }
}
