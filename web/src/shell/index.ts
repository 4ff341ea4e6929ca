// The page's side of the native bridge: commands, channels, the shell's HTTP
// client, the opener, the window, paths and application facts.

import {
  FAILURE_KINDS,
  NATIVE_EVENTS,
  type Cpu,
  type Disk,
  type DiskKind,
  type DownloadProgress,
  type FailureKind,
  type NativeCall,
  type NativeCommands,
  type Network,
  type ProxyConfig,
  type SystemInfo,
} from "./commands";
import { failureKind, NativeFailure, nativeFailure } from "./failure";
import { isInShell, primitive } from "./ipc";

export { failureKind, isInShell, NativeFailure };
export {
  FAILURE_KINDS,
  NATIVE_EVENTS,
  type Cpu,
  type Disk,
  type DiskKind,
  type DownloadProgress,
  type FailureKind,
  type NativeCommands,
  type Network,
  type ProxyConfig,
  type SystemInfo,
};

type Envelope = { ok: unknown } | { err: unknown };

/** The arguments of a call; may be left out when it takes none. */
// `{} extends T` asks whether T has no required member, which is what `{}` is for here.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
type ArgumentsOf<K extends NativeCall> = {} extends NativeCommands[K]["args"]
  ? [args?: NativeCommands[K]["args"]]
  : [args: NativeCommands[K]["args"]];

/** Calls a native command or shell operation; rejects with a NativeFailure. */
export async function invoke<K extends NativeCall>(cmd: K, ...[args]: ArgumentsOf<K>): Promise<NativeCommands[K]["result"]> {
  const reply = await primitive().post(JSON.stringify({ cmd, args: args ?? {} }));
  const envelope = JSON.parse(reply) as Envelope;
  if ("err" in envelope) throw nativeFailure(envelope.err);
  return envelope.ok as NativeCommands[K]["result"];
}

let nextChannelId = 1;

/** An ordered message channel from native code to the page. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private expected = 0;
  private pending = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    if (isInShell()) primitive().channels.set(this.id, (sequence, message) => this.receive(sequence, message as T));
  }

  /** Messages are handed out in the order the native side numbered them. */
  private receive(sequence: number, message: T): void {
    this.pending.set(sequence, message);
    while (this.pending.has(this.expected)) {
      const next = this.pending.get(this.expected) as T;
      this.pending.delete(this.expected);
      this.expected += 1;
      this.onmessage(next);
    }
  }

  close(): void {
    if (isInShell()) primitive().channels.delete(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

export interface HttpRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  proxy?: ProxyConfig;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  /** The final URL, after redirects. */
  url: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: string;
  ok: boolean;
}

/**
 * One request through the shell's native HTTP client (not the web view's own
 * networking). An error status is a normal answer; a request that cannot be
 * sent rejects with a NativeFailure of kind "notSent".
 */
export async function httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpResponse> {
  const answer = await invoke("plugin:http|fetch", {
    url,
    method: options.method ?? "GET",
    headers: options.headers ?? {},
    body: options.body ?? null,
    proxy: options.proxy ?? null,
  });
  return { ...answer, ok: answer.status >= 200 && answer.status < 300 };
}

export const opener = {
  /** Opens a link or path with the system's default handler. */
  openUrl: (url: string): Promise<null> => invoke("plugin:opener|open_url", { url }),
};

export interface CloseRequestedEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}
export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

const closeHandlers: CloseRequestedHandler[] = [];
let closeListenerInstalled = false;

/** Runs the handlers in registration order; the window goes only when none cancelled. */
async function handleCloseRequest(): Promise<void> {
  let cancelled = false;
  const event: CloseRequestedEvent = {
    preventDefault: () => {
      cancelled = true;
    },
    isPreventDefault: () => cancelled,
  };
  for (const handler of [...closeHandlers]) await handler(event);
  if (!cancelled) await invoke("plugin:window|destroy");
}

export const currentWindow = {
  /** Raises a close request, which the registered handlers may cancel. */
  close: (): Promise<null> => invoke("plugin:window|close"),
  hide: (): Promise<null> => invoke("plugin:window|hide"),
  show: (): Promise<null> => invoke("plugin:window|show"),
  onCloseRequested(handler: CloseRequestedHandler): () => void {
    if (!closeListenerInstalled) {
      closeListenerInstalled = true;
      listen(NATIVE_EVENTS.closeRequested, () => void handleCloseRequest());
    }
    closeHandlers.push(handler);
    return () => {
      const index = closeHandlers.indexOf(handler);
      if (index >= 0) closeHandlers.splice(index, 1);
    };
  },
};

/** Listens to an event the shell emits to the page. */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const listeners = primitive().listeners;
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event)!.add(handler);
  return () => listeners.get(event)?.delete(handler);
}

export const path = {
  cacheDir: (): Promise<string> => invoke("plugin:path|resolve_directory", { directory: "cache" }),
  join: (...parts: string[]): Promise<string> => invoke("plugin:path|join", { paths: parts }),
};

export const app = {
  getVersion: (): Promise<string> => invoke("plugin:app|version"),
};

/** The attribute that marks an element as a window drag region. */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";
