import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { doubleShell, httpCalls, resetShellDouble } from "../../test/shell-double";
import { closedPortUrl, startServer, type LocalServer } from "../../test/local-http-server";
import { httpFetch } from "./http";

describe("httpFetch", () => {
  let server: LocalServer | undefined;
  beforeEach(resetShellDouble);
  afterEach(async () => {
    await server?.close();
    server = undefined;
  });

  it("answers an error status as a normal response, without a retry", async () => {
    server = await startServer((_request, response) => response.writeHead(404).end("gone"));
    const response = await httpFetch(doubleShell, `${server.url}/x`);
    expect([response.status, response.statusText, response.body]).toEqual([404, "Not Found", "gone"]);
    expect(httpCalls).toHaveLength(1);
  });

  it("repeats a request that could not be sent once, bypassing the proxy for its authority", async () => {
    let connections = 0;
    server = await startServer((request, response) => {
      connections += 1;
      if (connections === 1) request.socket.destroy();
      else response.end("second");
    });
    const response = await httpFetch(doubleShell, `${server.url}/file`, {
      method: "POST",
      headers: { a: "b" },
      body: "x",
    });
    expect(response.body).toBe("second");
    const authority = server.url.slice("http://".length);
    expect(httpCalls.map((call) => call.options)).toEqual([
      { method: "POST", headers: { a: "b" }, body: "x" },
      {
        method: "POST",
        headers: { a: "b" },
        body: "x",
        proxy: { all: { url: "http://127.0.0.1:8080", noProxy: authority } },
      },
    ]);
  });

  it("gives up after the one direct retry", async () => {
    const url = `${await closedPortUrl()}/file`;
    await expect(httpFetch(doubleShell, url)).rejects.toMatchObject({
      kind: "notSent",
      message: `error sending request for url (${url})`,
    });
    expect(httpCalls).toHaveLength(2);
  });

  it("never retries a request that named its own proxy", async () => {
    const proxy = await closedPortUrl();
    await expect(httpFetch(doubleShell, "http://127.0.0.1:9/file", { proxy: { all: proxy } })).rejects.toMatchObject({
      kind: "notSent",
    });
    expect(httpCalls).toHaveLength(1);
  });
});
