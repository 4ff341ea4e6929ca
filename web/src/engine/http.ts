import type { HttpRequestOptions, HttpResponse, Shell } from "../shell";
import { failureKind } from "../shell/failure";

/**
 * An explicit proxy replaces the system's proxy configuration in the shell's
 * HTTP client; with the target on its no-proxy list the request goes direct,
 * so this address is never contacted.
 */
const BYPASS_PROXY = "http://127.0.0.1:8080";

/** Host and port as written: the third piece of the URL split at every "/". */
function authorityOf(url: string): string {
  return url.split("/")[2] ?? "";
}

/**
 * One request through the shell's HTTP client. A request that could not be
 * sent is tried once more bypassing any system proxy, unless the caller chose
 * its own proxy. An error status is a normal answer.
 */
export async function httpFetch(
  shell: Pick<Shell, "httpRequest">,
  url: string,
  options: HttpRequestOptions = {},
): Promise<HttpResponse> {
  try {
    return await shell.httpRequest(url, options);
  } catch (error) {
    if (options.proxy !== undefined || failureKind(error) !== "notSent") throw error;
    return shell.httpRequest(url, { ...options, proxy: { all: { url: BYPASS_PROXY, noProxy: authorityOf(url) } } });
  }
}
