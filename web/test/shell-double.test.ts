// The double's HTTP must not do more than the shell's native client: a page
// test that passes over it has to hold over the real shell too.
import type { IncomingHttpHeaders } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHttpProxy, type HttpProxy } from "../../tests/servers/http-proxy.mjs";
import type { HttpRequestOptions } from "../src/shell";
import { closedPortUrl, startServer, type LocalServer } from "./local-http-server";
import { doubleShell } from "./shell-double";

const httpRequest = doubleShell.httpRequest;

let server: LocalServer;
let proxy: HttpProxy;
const received: IncomingHttpHeaders[] = [];

beforeAll(async () => {
  [server, proxy] = await Promise.all([
    startServer((request, response) => {
      received.push(request.headers);
      request.resume().on("end", () => response.end("ok"));
    }),
    startHttpProxy(),
  ]);
});
afterAll(async () => {
  await Promise.all([server?.close(), proxy?.stop()]);
});

describe("the shell double's HTTP", () => {
  it.each<[string, HttpRequestOptions, string | undefined]>([
    ["an unlabelled text body", { method: "POST", body: "{}" }, "text/plain;charset=UTF-8"],
    [
      "a body the page labels",
      { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } },
      "application/json",
    ],
    ["no body", { method: "GET" }, undefined],
  ])("sends %s with the type the native client gives it", async (_case, options, type) => {
    await httpRequest(`${server.url}/report`, options);
    expect(received.at(-1)?.["content-type"]).toBe(type);
  });

  it("goes direct for a no-proxy entry with the URL's host and port, and through the proxy otherwise", async () => {
    const authority = server.url.slice("http://".length);
    const broken = await closedPortUrl();
    await expect(
      httpRequest(`${server.url}/direct`, { proxy: { all: { url: broken, noProxy: authority } } }),
    ).resolves.toMatchObject({ body: "ok" });

    const other = `127.0.0.1:${Number(new URL(server.url).port) + 1}`;
    await httpRequest(`${server.url}/proxied`, { proxy: { all: { url: proxy.url, noProxy: other } } });
    expect(proxy.forwarded()).toEqual([`GET ${server.url}/proxied`]);
  });
});
