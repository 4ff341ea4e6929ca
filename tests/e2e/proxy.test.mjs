// The package behind an HTTP proxy named in the environment, in the real
// window. The release description names the package at "localhost", so the
// proxy carries it, while "127.0.0.1" (the update server's description, the
// analytics peers and WebDriver's own connection to the installer) stays on
// the no-proxy list.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { freePort } from "../servers/free-port.mjs";
import { startHttpProxy } from "../servers/http-proxy.mjs";
import {
  freshApplications,
  installAndFinish,
  launch,
  newProfile,
  newRelease,
  ports,
  startReleaseServer,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";

const installedProduct = "/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara";

describe("a package behind an HTTP proxy", () => {
  const packageOrigin = `http://localhost:${ports.update}`;
  let release;
  let server;
  let proxy;

  before(async () => {
    release = newRelease({ packageOrigin });
    [server, proxy] = await Promise.all([startReleaseServer(release.root), startHttpProxy()]);
  });
  after(async () => {
    await Promise.all([server?.stop(), proxy?.stop()]);
    await stopAll();
  });

  const packageUrl = () => `${packageOrigin}/sonara-update-mac/${release.packageName}`;
  const packageRequests = async () =>
    (await server.requests()).filter((request) => request.path.endsWith(release.packageName));

  async function installWithProxy(proxyUrl) {
    freshApplications();
    const session = await launch(newProfile(), { http_proxy: proxyUrl, no_proxy: "127.0.0.1" });
    try {
      await installAndFinish(session);
    } finally {
      await session.close();
    }
    assert.ok(existsSync(installedProduct), "the product is unpacked");
  }

  it("downloads the package through the proxy", async () => {
    await installWithProxy(proxy.url);
    assert.deepEqual(proxy.forwarded(), [
      // the start-up check of the system proxy
      `HEAD http://127.0.0.1:${ports.update}/sonara-update-mac/latest-mac.yml`,
      `GET ${packageUrl()}`,
    ]);
    const [request] = await packageRequests();
    assert.match(request.via, /tinyproxy/, "the package request came through the proxy");
  });

  it("goes direct when the proxy refuses the connection", async () => {
    const before = (await packageRequests()).length;
    await installWithProxy(`http://127.0.0.1:${await freePort()}`);
    const direct = (await packageRequests()).slice(before);
    assert.equal(direct.length, 1);
    assert.equal(direct[0].via, "", "the retry went straight to the server");
  });
});
