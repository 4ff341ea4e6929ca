export interface RunningPostgres {
  port: number;
  /** "postgres://postgres@127.0.0.1:<port>/postgres" (trust authentication). */
  url: string;
  stop(): Promise<void>;
}

export function startPostgres(options?: { port?: number }): Promise<RunningPostgres>;
