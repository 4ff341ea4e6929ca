// Every line the page logs also goes into one buffer, which the failure
// report carries to the feedback server.
import { logLine } from "./logText";

const LEVELS = ["log", "error", "info", "warn", "debug"] as const;

export interface LogCapture {
  /** The page's log for the whole run, oldest line first. */
  readonly logs: string[];
  /** Wraps the console outputs and listens for uncaught errors; called once at start. */
  install(): void;
  /** Writes to the console without putting the line into the buffer. */
  logUncaptured(...values: unknown[]): void;
}

export function createLogCapture(): LogCapture {
  const logs = ["installer log"];
  let suspended = false;
  return {
    logs,
    install() {
      for (const level of LEVELS) {
        const output = console[level].bind(console);
        console[level] = (...values: unknown[]) => {
          output(...values);
          if (!suspended) logs.push(logLine(level, values));
        };
      }
      window.addEventListener("error", (event: ErrorEvent) => {
        const error: unknown = event.error;
        logs.push(logLine("global", error === undefined || error === null ? [] : [error]));
      });
    },
    logUncaptured(...values) {
      suspended = true;
      try {
        console.log(...values);
      } finally {
        suspended = false;
      }
    },
  };
}
