import type { RecordedRequest } from "./recorded-request.d.mts";

export interface FailingServer {
  /** "http://127.0.0.1:<port>", no trailing "/". */
  url: string;
  /** Every request so far, oldest first; each was answered 503. */
  requests: RecordedRequest[];
  stop(): Promise<void>;
}

export function startFailingServer(options?: { port?: number }): Promise<FailingServer>;
