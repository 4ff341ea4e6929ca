import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { doubleShell, fakeCommand, httpCalls, resetShellDouble } from "../../test/shell-double";
import { probeSystemProxy } from "./proxyProbe";

let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetShellDouble();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("probeSystemProxy", () => {
  it.each([
    ["no proxy is set", () => null, []],
    [
      "the lookup fails",
      () => Promise.reject("not found"),
      [["get_system_proxy", expect.objectContaining({ kind: "plain", message: "not found" })]],
    ],
  ])("stops after logging when %s", async (_case, answer, warnings) => {
    fakeCommand("get_system_proxy", answer);
    await probeSystemProxy(doubleShell);
    expect(log.mock.calls).toEqual([["system proxy", null]]);
    expect(warn.mock.calls).toEqual(warnings);
    expect(httpCalls).toEqual([]);
  });

  it("asks the first update server through the system proxy, once, and logs the failure", async () => {
    const tunnels: string[] = [];
    const proxy = createServer();
    proxy.on("connect", (request, socket) => {
      tunnels.push(request.url ?? "");
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    });
    await new Promise<void>((resolve) => proxy.listen(0, "127.0.0.1", resolve));
    const proxyUrl = `http://127.0.0.1:${(proxy.address() as AddressInfo).port}`;
    fakeCommand("get_system_proxy", () => proxyUrl);
    try {
      await probeSystemProxy(doubleShell);
    } finally {
      proxy.closeAllConnections();
      proxy.close();
    }
    expect(httpCalls).toEqual([
      {
        url: "https://update.marlowsonara.com/sonara-update-mac/latest-mac.yml",
        options: { method: "HEAD", headers: { "User-Agent": navigator.userAgent }, proxy: { all: proxyUrl } },
      },
    ]);
    expect(tunnels).toEqual(["update.marlowsonara.com:443"]);
    expect(log.mock.calls).toEqual([["system proxy", proxyUrl]]);
    expect(warn).toHaveBeenCalledWith("proxy test error", expect.any(Error));
  });
});
