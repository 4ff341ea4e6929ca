// A stand-in for src/shell in page tests: native commands are recorded fakes
// the test installs, while the HTTP client makes real requests (through a real
// proxy when one is configured) to servers the test starts on 127.0.0.1.
import { ProxyAgent, fetch as undiciFetch, type Dispatcher } from "undici";
import type { HttpRequestOptions, HttpResponse, ProxyConfig } from "../src/shell";

export type CommandFake = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export const commandCalls: { cmd: string; args: Record<string, unknown> }[] = [];
/** Every request made through `httpRequest`, in order, with the options as given. */
export const httpCalls: { url: string; options: HttpRequestOptions }[] = [];
const fakes = new Map<string, CommandFake>();

export function fakeCommand(cmd: string, fake: CommandFake): void {
  fakes.set(cmd, fake);
}

export function resetShellDouble(): void {
  commandCalls.length = 0;
  httpCalls.length = 0;
  fakes.clear();
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  commandCalls.push({ cmd, args });
  const fake = fakes.get(cmd);
  if (!fake) throw `command ${cmd} not found`;
  return (await fake(args)) as T;
}

function proxyFor(url: string, proxy?: ProxyConfig): Dispatcher | undefined {
  if (!proxy) return undefined;
  const setting = typeof proxy.all === "string" ? { url: proxy.all, noProxy: "" } : proxy.all;
  const authority = new URL(url).host;
  const excluded = (setting.noProxy ?? "").split(",").map((entry) => entry.trim()).includes(authority);
  return excluded ? undefined : new ProxyAgent(setting.url);
}

export async function httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpResponse> {
  httpCalls.push({ url, options });
  let response;
  try {
    response = await undiciFetch(url, {
      method: options.method ?? "GET",
      headers: options.headers,
      body: options.body,
      dispatcher: proxyFor(url, options.proxy),
    });
  } catch {
    throw new Error(`error sending request for url (${url})`);
  }
  const headers: Record<string, string> = {};
  response.headers.forEach((value, name) => {
    headers[name.toLowerCase()] = value;
  });
  const body = await response.text();
  return { status: response.status, statusText: response.statusText, url: response.url, headers, body, ok: response.ok };
}

/**
 * The real Channel cannot be re-exported: this module replaces "../src/shell",
 * and importing it from here would wait on itself. Fakes deliver messages by
 * calling `onmessage`, in order.
 */
let nextChannelId = 1;
export class Channel<T = unknown> {
  readonly id = nextChannelId++;
  closed = false;
  onmessage: (message: T) => void;
  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
  }
  close(): void {
    this.closed = true;
  }
  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}
export const isInShell = (): boolean => true;
export const opener = { openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }) };
export const currentWindow = {
  label: "main",
  close: () => invoke<void>("plugin:window|close"),
  hide: () => invoke<void>("plugin:window|hide"),
  destroy: () => invoke<void>("plugin:window|destroy"),
  toggleMaximize: () => invoke<void>("plugin:window|toggle_maximize"),
  startDragging: () => invoke<void>("plugin:window|start_dragging"),
  onCloseRequested: () => () => {},
};
export const listen = () => () => {};
export const path = {
  homeDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "home" }),
  dataDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "data" }),
  cacheDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "cache" }),
  join: async (...parts: string[]) => parts.join("/").replace(/\/+/g, "/"),
};
export const app = { getName: async () => "Marlow Sonara Installer", getVersion: async () => "0.1.9" };
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";
