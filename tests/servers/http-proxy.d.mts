export interface HttpProxy {
  /** "http://127.0.0.1:<port>". */
  url: string;
  /** What the proxy was asked for ("METHOD url"), oldest first. */
  forwarded(): string[];
  stop(): Promise<void>;
}

export function startHttpProxy(options?: { port?: number }): Promise<HttpProxy>;
