// A stand-in for src/shell in page tests: native commands are recorded fakes
// the test installs, while the HTTP client makes real requests (through a real
// proxy when one is configured) to servers the test starts on 127.0.0.1,
// behaving like the shell's native client rather than a browser's fetch.
import { ProxyAgent, fetch as undiciFetch } from "undici";
import type { HttpRequestOptions, HttpResponse } from "../src/shell";
import { NATIVE_CALL_NAMES, type NativeCall, type NativeCommands, type TrustedRelease } from "../src/shell/commands";
import { NativeFailure, nativeFailure } from "../src/shell/failure";

export { FAILURE_KINDS, NATIVE_EVENTS } from "../src/shell/commands";
export { failureKind, NativeFailure } from "../src/shell/failure";

export type CommandFake = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export const commandCalls: { cmd: string; args: Record<string, unknown> }[] = [];
/** Every request made through `httpRequest`, in order, with the options as given. */
export const httpCalls: { url: string; options: HttpRequestOptions }[] = [];
const fakes = new Map<string, CommandFake>();

export function fakeCommand(cmd: string, fake: CommandFake): void {
  fakes.set(cmd, fake);
}

/**
 * A trust_release that answers the fields of the descriptions a test serves,
 * looked up by their exact text, and rejects any other text as unreadable:
 * the reader itself is native and tested there.
 */
export function releaseReader(served: ReadonlyMap<string, TrustedRelease>): CommandFake {
  return ({ description }) => {
    const release = served.get(description as string);
    if (release === undefined) throw new NativeFailure("unreadable", "invalid latest-mac.yml: not a YAML mapping");
    return release;
  };
}

export function resetShellDouble(): void {
  commandCalls.length = 0;
  httpCalls.length = 0;
  fakes.clear();
}

/**
 * Like the shell, refuses what the page has not declared, whatever fake a test
 * installed, and rejects only with a NativeFailure: a fake's bare text is a
 * plain one.
 */
export async function invoke<K extends NativeCall>(cmd: K, args: NativeCommands[K]["args"] | Record<string, never> = {}): Promise<NativeCommands[K]["result"]> {
  commandCalls.push({ cmd, args });
  if (!NATIVE_CALL_NAMES.includes(cmd)) throw new NativeFailure("plain", `${cmd} not allowed on window "main"`);
  const fake = fakes.get(cmd);
  if (!fake) throw new NativeFailure("plain", `command ${cmd} not found`);
  try {
    return (await fake(args)) as NativeCommands[K]["result"];
  } catch (error) {
    throw error instanceof NativeFailure ? error : nativeFailure(error instanceof Error ? error.message : error);
  }
}

const FETCH = "plugin:http|fetch";

/** What the native argument check calls a JSON value of the wrong type. */
function jsonKind(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "an array";
  return { boolean: "a boolean", string: "a string", object: "an object" }[typeof value as string] ?? "a number";
}

function argumentError(key: string, reason: string): Error {
  return new NativeFailure("plain", `invalid args \`${key}\` for command \`${FETCH}\`: ${reason}`);
}

function typeMismatch(key: string, value: unknown, expected: string): Error {
  return argumentError(key, `invalid type: ${jsonKind(value)}, expected ${expected}`);
}

/** What reaches the native plugin: the page's options as JSON, as the bridge carries them. */
interface FetchArgs {
  url: unknown;
  method: unknown;
  headers: unknown;
  body: unknown;
  proxy: unknown;
}

interface ProxySetting {
  url: string;
  noProxy: string;
}

/** The plugin's URL scope: http and https with a host, and a port when a ":" says there is one. */
function inScope(url: unknown): url is string {
  if (typeof url !== "string") return false;
  const authority = /^https?:\/\/([^/?#]+)/i.exec(url)?.[1];
  return authority !== undefined && !authority.endsWith(":") && URL.canParse(url);
}

/** Refuses what the native plugin refuses, with its words; gives the request it would send. */
function readArgs(args: FetchArgs): { url: string; method: string; headers: Record<string, string>; body?: string; proxy?: ProxySetting } {
  if (!inScope(args.url)) throw new NativeFailure("plain", `url not allowed on the configured scope: ${String(args.url)}`);
  if (args.method !== null && typeof args.method !== "string") throw typeMismatch("method", args.method, "a string");
  if (args.body !== null && typeof args.body !== "string") throw typeMismatch("body", args.body, "a string");
  const headers = (args.headers ?? {}) as Record<string, unknown>;
  if (typeof headers !== "object" || Array.isArray(headers)) throw typeMismatch("headers", headers, "a map of header names to values");
  const notText = Object.values(headers).find((value) => typeof value !== "string");
  if (notText !== undefined) throw typeMismatch("headers", notText, "a string header value");
  return {
    url: args.url,
    method: (args.method as string | null) ?? "GET",
    headers: headers as Record<string, string>,
    body: (args.body as string | null) ?? undefined,
    proxy: readProxy(args.proxy),
  };
}

function readProxy(proxy: unknown): ProxySetting | undefined {
  if (proxy === null) return undefined;
  const all = (proxy as { all?: unknown }).all;
  if (typeof all === "string") return { url: all, noProxy: "" };
  const setting = all as { url?: unknown; noProxy?: unknown } | undefined;
  if (typeof setting !== "object" || setting === null || typeof setting.url !== "string") {
    throw argumentError("proxy", "expected {all: string | {url, noProxy}}");
  }
  if (setting.noProxy !== undefined && setting.noProxy !== null && typeof setting.noProxy !== "string") {
    throw argumentError("proxy", "expected noProxy as a string");
  }
  return { url: setting.url, noProxy: (setting.noProxy as string | null | undefined) ?? "" };
}

/**
 * The native client's no-proxy match: "host:port" names that host and port
 * (the scheme's default when the URL has none), a bare host any port, "*"
 * every host. Domain suffixes are libcurl's too, but nothing here uses them:
 * an entry of that kind is refused rather than guessed.
 */
function goesDirect(url: string, noProxy: string): boolean {
  const target = new URL(url);
  const host = target.hostname.replace(/^\[|\]$/g, "").toLowerCase();
  const port = target.port || (target.protocol === "https:" ? "443" : "80");
  return noProxy
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== "")
    .some((entry) => {
      if (entry === "*") return true;
      const withPort = /^(\[[^\]]+\]|[^:]+):(\d+)$/.exec(entry);
      if (withPort) return withPort[1].replace(/^\[|\]$/g, "") === host && Number(withPort[2]) === Number(port);
      if (entry.startsWith(".") || entry.includes("*")) throw new Error(`the shell double does not model the no-proxy entry "${entry}"`);
      return entry === host;
    });
}

/** A text body the page did not label goes out labelled as the native client labels it. */
function headersSent(request: ReturnType<typeof readArgs>): Record<string, string> {
  const labelled = Object.keys(request.headers).some((name) => name.toLowerCase() === "content-type");
  if (request.body === undefined || labelled) return request.headers;
  return { ...request.headers, "content-type": "text/plain;charset=UTF-8" };
}

/**
 * The shell's HTTP client as the page meets it: the options travel as JSON,
 * the native plugin's refusals are kept, and the request carries the headers
 * the native client sends, the label of an unlabelled text body included,
 * whatever undici would do. undici still adds defaults of its own (a user
 * agent, accept-language, sec-fetch-mode); what the real client sends is
 * checked at the real peers by the end-to-end suites.
 */
export async function httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpResponse> {
  httpCalls.push({ url, options });
  const request = readArgs(
    JSON.parse(
      JSON.stringify({
        url,
        method: options.method ?? "GET",
        headers: options.headers ?? {},
        body: options.body ?? null,
        proxy: options.proxy ?? null,
      }),
    ) as FetchArgs,
  );
  const direct = request.proxy === undefined || goesDirect(request.url, request.proxy.noProxy);
  let response;
  try {
    response = await undiciFetch(request.url, {
      method: request.method,
      headers: headersSent(request),
      body: request.body,
      // Plain HTTP through a proxy as libcurl sends it: the whole URL, no tunnel.
      dispatcher: direct || request.proxy === undefined ? undefined : new ProxyAgent({ uri: request.proxy.url, proxyTunnel: false }),
    });
  } catch {
    throw new NativeFailure("notSent", `error sending request for url (${url})`);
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
export const opener = { openUrl: (url: string) => invoke("plugin:opener|open_url", { url }) };
export const currentWindow = {
  close: () => invoke("plugin:window|close"),
  hide: () => invoke("plugin:window|hide"),
  show: () => invoke("plugin:window|show"),
  onCloseRequested: () => () => {},
};
export const listen = () => () => {};
export const path = {
  cacheDir: () => invoke("plugin:path|resolve_directory", { directory: "cache" }),
  join: async (...parts: string[]) => parts.join("/").replace(/\/+/g, "/"),
};
export const app = { getVersion: async () => "0.1.9" };
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";
