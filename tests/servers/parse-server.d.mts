export interface RunningParseServer {
  /** The endpoint, "http://127.0.0.1:<port>/parse". */
  url: string;
  appId: string;
  masterKey: string;
  /** Shuts the server and its database down and removes the database's files. */
  stop(): Promise<void>;
}

export function startParseServer(options?: {
  port?: number;
  appId?: string;
  masterKey?: string;
  timeoutMs?: number;
}): Promise<RunningParseServer>;
