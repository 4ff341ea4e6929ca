// The shell double of the page tests that run in Node: the one double of
// src/shell/testing, whose HTTP client makes real requests (through a real
// proxy when one is configured) to servers the test starts on 127.0.0.1,
// behaving like the shell's native client rather than a browser's fetch.
// Tests hand `doubleShell` to what they build; `resetShellDouble` starts over.
import { ProxyAgent, fetch as undiciFetch } from "undici";
import type { HttpRequestOptions, HttpResponse, Shell } from "../src/shell";
import type { NativeCall, NativeCommands, TrustedRelease } from "../src/shell/commands";
import { NativeFailure } from "../src/shell/failure";
import { createShellDouble, type CommandAnswer } from "../src/shell/testing/shellDouble";

export type CommandFake = (args: Record<string, unknown>) => unknown | Promise<unknown>;

type FetchArgs = NativeCommands["plugin:http|fetch"]["args"];

interface ProxySetting {
  url: string;
  noProxy: string;
}

function readProxy(proxy: FetchArgs["proxy"]): ProxySetting | undefined {
  if (proxy === null) return undefined;
  if (typeof proxy.all === "string") return { url: proxy.all, noProxy: "" };
  return { url: proxy.all.url, noProxy: proxy.all.noProxy ?? "" };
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
      if (entry.startsWith(".") || entry.includes("*"))
        throw new Error(`the shell double does not model the no-proxy entry "${entry}"`);
      return entry === host;
    });
}

/** A text body the page did not label goes out labelled as the native client labels it. */
function headersSent(request: { headers: Record<string, string>; body: string | null }): Record<string, string> {
  const labelled = Object.keys(request.headers).some((name) => name.toLowerCase() === "content-type");
  if (request.body === null || labelled) return request.headers;
  return { ...request.headers, "content-type": "text/plain;charset=UTF-8" };
}

/**
 * The shell's HTTP client as the page meets it: the request carries the
 * headers the native client sends, the label of an unlabelled text body
 * included, whatever undici would do. undici still adds defaults of its own (a
 * user agent, accept-language, sec-fetch-mode); what the real client sends is
 * checked at the real peers by the end-to-end suites, and what the native
 * plugin refuses by the native tests.
 */
const fetchThroughNode: CommandAnswer<"plugin:http|fetch"> = async (request) => {
  const proxy = readProxy(request.proxy);
  const direct = proxy === undefined || goesDirect(request.url, proxy.noProxy);
  let response;
  try {
    response = await undiciFetch(request.url, {
      method: request.method,
      headers: headersSent(request),
      body: request.body ?? undefined,
      // Plain HTTP through a proxy as libcurl sends it: the whole URL, no tunnel.
      dispatcher: direct ? undefined : new ProxyAgent({ uri: proxy.url, proxyTunnel: false }),
    });
  } catch {
    throw new NativeFailure("notSent", `error sending request for url (${request.url})`);
  }
  const headers: Record<string, string> = {};
  response.headers.forEach((value, name) => {
    headers[name.toLowerCase()] = value;
  });
  return {
    status: response.status,
    statusText: response.statusText,
    url: response.url,
    headers,
    body: await response.text(),
  };
};

export const shellDouble = createShellDouble({ "plugin:http|fetch": fetchThroughNode });

/** Every call as the bridge carried it, in order. */
export const commandCalls = shellDouble.calls;
/** Every request made through `httpRequest`, in order, with the options as the page gave them. */
export const httpCalls: { url: string; options: HttpRequestOptions }[] = [];

/**
 * A page's shell over the double, recording the page's HTTP requests as it
 * makes them. Each is a shell of its own, as each page load has, so nothing a
 * run keeps per shell (the system snapshot) outlives it.
 */
export function freshShell(): Shell {
  return {
    ...shellDouble.shell,
    httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpResponse> {
      httpCalls.push({ url, options });
      return shellDouble.shell.httpRequest(url, options);
    },
  };
}

export const doubleShell = freshShell();

export function fakeCommand(cmd: string, fake: CommandFake): void {
  shellDouble.answer(cmd as NativeCall, fake as unknown as CommandAnswer<NativeCall>);
}

/** Sends a progress message down the channel a download was handed. */
export function deliverTo(channel: unknown, message: unknown): void {
  shellDouble.deliver((channel as { __channel__: number }).__channel__, message);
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
  shellDouble.reset();
  httpCalls.length = 0;
}
