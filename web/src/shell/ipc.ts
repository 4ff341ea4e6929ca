// The private primitive the shell injects into every page as `window.__ipc`.
// Only this folder touches it; everything else is handed the shell built over it.

export interface ChannelDelivery {
  /** [channel id, sequence number, message] */
  0: number;
  1: number;
  2: unknown;
}

export interface IpcPrimitive {
  /** Sends one JSON message `{"cmd", "args"}`; resolves with the reply envelope text. */
  post(message: string): Promise<string>;
  /** Channel callbacks by id; the shell calls `deliver` with batches in sequence order. */
  channels: Map<number, (sequence: number, message: unknown) => void>;
  /** Page event listeners by event name; the shell calls `emit`. */
  listeners: Map<string, Set<(payload: unknown) => void>>;
}

declare global {
  interface Window {
    __ipc?: IpcPrimitive;
  }
}
