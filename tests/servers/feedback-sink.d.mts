import type { RecordedRequest } from "./recorded-request.d.mts";

export interface FeedbackSink {
  /** "http://127.0.0.1:<port>", no trailing "/". */
  url: string;
  /** Every POST so far, oldest first. */
  records: RecordedRequest[];
  clear(): void;
  stop(): Promise<void>;
}

export function startFeedbackSink(options?: { port?: number }): Promise<FeedbackSink>;
