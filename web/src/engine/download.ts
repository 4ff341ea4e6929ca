import { Channel, invoke } from "../shell";
import { errorMessage } from "./errors";

/** One progress message of the native download, handed on unchanged. */
export interface DownloadProgress {
  progress: number;
  progressTotal: number;
  total: number;
  transferSpeed: number;
}

export type DownloadProgressHandler = (progress: DownloadProgress) => void;

export interface DownloadFileOptions {
  progressHandler?: DownloadProgressHandler;
  headers?: Record<string, string>;
  body?: string;
  noProxy?: boolean;
  /**
   * The digest the finished file must have. Given, the transfer continues a
   * partial file an earlier attempt for the same URL and digest left behind.
   */
  resume?: string;
}

/** The native client's text for a request that never got a response head. */
const NOT_SENT = "sending request for url";

function randomId(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

/**
 * Downloads `url` into `filePath` through the native `download` command. A
 * transfer that could not be sent is tried once more with every proxy off.
 */
export async function downloadFile(url: string, filePath: string, options: DownloadFileOptions = {}): Promise<void> {
  const { progressHandler, headers = {}, body, noProxy, resume } = options;
  const onProgress = new Channel<DownloadProgress>((message) => progressHandler?.(message));
  const args: Record<string, unknown> = { id: randomId(), url, filePath, onProgress, headers };
  if (body !== undefined) args.body = body;
  if (noProxy) args.noProxy = true;
  if (resume !== undefined) args.resume = resume;
  try {
    await invoke<null>("download", args);
  } catch (error) {
    if (noProxy || !errorMessage(error).includes(NOT_SENT)) throw error;
    await downloadFile(url, filePath, { ...options, noProxy: true });
  }
}
