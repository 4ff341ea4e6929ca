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
import type { IpcPrimitive } from "./ipc";

export { failureKind, NativeFailure };
export type { IpcPrimitive };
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
export type ArgumentsOf<K extends NativeCall> = {} extends NativeCommands[K]["args"]
  ? [args?: NativeCommands[K]["args"]]
  : [args: NativeCommands[K]["args"]];

/** Calls a native command or shell operation; rejects with a NativeFailure. */
export type Invoke = <K extends NativeCall>(cmd: K, ...args: ArgumentsOf<K>) => Promise<NativeCommands[K]["result"]>;

/** An ordered message channel from native code to the page. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private expected = 0;
  private pending = new Map<number, T>();

  constructor(
    private readonly ipc: IpcPrimitive | undefined,
    id: number,
    onmessage: (message: T) => void = () => {},
  ) {
    this.id = id;
    this.onmessage = onmessage;
    ipc?.channels.set(this.id, (sequence, message) => this.receive(sequence, message as T));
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
    this.ipc?.channels.delete(this.id);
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

export interface CloseRequestedEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}
export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

export interface ShellWindow {
  /** Raises a close request, which the registered handlers may cancel. */
  close(): Promise<null>;
  hide(): Promise<null>;
  /** The window stays hidden until the page has its first frame ready. */
  show(): Promise<null>;
  /** Handlers run in registration order; the window goes only when none cancelled. Gives the call that removes it. */
  onCloseRequested(handler: CloseRequestedHandler): () => void;
}

export interface Opener {
  /** Opens a link or path with the system's default handler. */
  openUrl(url: string): Promise<null>;
}

/** What the page reaches of the native side: everything goes through `invoke`, built on the one primitive. */
export interface Shell {
  /** False for a page loaded outside the installer window: every call then rejects, and no window is there to close or show. */
  readonly inShell: boolean;
  readonly invoke: Invoke;
  /** A channel the native side delivers to; handed to a command as one of its arguments. */
  channel<T>(onmessage?: (message: T) => void): Channel<T>;
  /**
   * One request through the shell's native HTTP client (not the web view's own
   * networking). An error status is a normal answer; a request that cannot be
   * sent rejects with a NativeFailure of kind "notSent".
   */
  httpRequest(url: string, options?: HttpRequestOptions): Promise<HttpResponse>;
  readonly opener: Opener;
  readonly window: ShellWindow;
  /** Listens to an event the shell emits to the page. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  readonly path: {
    cacheDir(): Promise<string>;
    join(...parts: string[]): Promise<string>;
  };
  readonly app: {
    getVersion(): Promise<string>;
  };
}

const OUTSIDE = "not running inside the installer shell";

/** The shell over its primitive; without one (a page outside the window) every call rejects. */
export function createShell(ipc: IpcPrimitive | undefined): Shell {
  const invoke: Invoke = async (cmd, ...[args]) => {
    if (ipc === undefined) throw new Error(OUTSIDE);
    const reply = await ipc.post(JSON.stringify({ cmd, args: args ?? {} }));
    const envelope = JSON.parse(reply) as Envelope;
    if ("err" in envelope) throw nativeFailure(envelope.err);
    return envelope.ok as never;
  };

  const listen = (event: string, handler: (payload: unknown) => void): (() => void) => {
    if (ipc === undefined) throw new Error(OUTSIDE);
    const listeners = ipc.listeners;
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(handler);
    return () => listeners.get(event)?.delete(handler);
  };

  const closeHandlers: CloseRequestedHandler[] = [];
  let closeListenerInstalled = false;
  const handleCloseRequest = async (): Promise<void> => {
    let cancelled = false;
    const event: CloseRequestedEvent = {
      preventDefault: () => {
        cancelled = true;
      },
      isPreventDefault: () => cancelled,
    };
    for (const handler of [...closeHandlers]) await handler(event);
    if (!cancelled) await invoke("plugin:window|destroy");
  };

  let nextChannelId = 1;
  return {
    inShell: ipc !== undefined,
    invoke,
    channel: <T>(onmessage?: (message: T) => void) => new Channel<T>(ipc, nextChannelId++, onmessage),
    async httpRequest(url, options = {}) {
      const answer = await invoke("plugin:http|fetch", {
        url,
        method: options.method ?? "GET",
        headers: options.headers ?? {},
        body: options.body ?? null,
        proxy: options.proxy ?? null,
      });
      return { ...answer, ok: answer.status >= 200 && answer.status < 300 };
    },
    opener: { openUrl: (url) => invoke("plugin:opener|open_url", { url }) },
    window: {
      close: () => invoke("plugin:window|close"),
      hide: () => invoke("plugin:window|hide"),
      show: () => invoke("plugin:window|show"),
      onCloseRequested(handler) {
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
    },
    listen,
    path: {
      cacheDir: () => invoke("plugin:path|resolve_directory", { directory: "cache" }),
      join: (...parts) => invoke("plugin:path|join", { paths: parts }),
    },
    app: { getVersion: () => invoke("plugin:app|version") },
  };
}

/** The shell this page was loaded into; only the page's start calls it. */
export function connectShell(): Shell {
  return createShell(typeof window === "undefined" ? undefined : window.__ipc);
}

/** The attribute that marks an element as a window drag region. */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";
