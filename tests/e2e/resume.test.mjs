// An interrupted package download in the real window: the retry asks the
// update server only for what is missing, within a run and across runs.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import {
  button,
  freshApplications,
  installAndFinish,
  launch,
  newProfile,
  newRelease,
  startReleaseServer,
  textOnPage,
  waitUntil,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";

const installedProduct = "/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara";

after(() => stopAll());

async function packageRequests(server, release) {
  return (await server.requests()).filter((request) => request.path.endsWith(release.packageName));
}

const packageSize = (release) => statSync(join(release.served, release.packageName)).size;

describe("an interrupted package download", () => {
  it("is continued by Retry: only the missing half travels, and the product installs", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 4 });
    const server = await startReleaseServer(release.root, { cutOnce: 0.5 });
    const profile = newProfile();
    const session = await launch(profile);
    let requests;
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("Failed to download the installer."), { timeout: 60000 });
      await session.click(button("Retry"));
      await session.waitFor(textOnPage("Installation complete!"), { timeout: 120000 });
      requests = await packageRequests(server, release);
    } finally {
      await session.close();
      await server.stop();
    }
    const size = packageSize(release);
    const [first, second, ...rest] = requests;
    assert.equal(rest.length, 0);
    assert.equal(first.range, "");
    assert.equal(first.bytes, Math.floor(size / 2));
    assert.equal(second.range, `bytes=${first.bytes}-`);
    assert.notEqual(second.ifRange, "", "the rest is asked for only of the same content");
    assert.equal(second.bytes, size - first.bytes);
    assert.ok(existsSync(installedProduct), "the product is unpacked");
    assert.ok(!existsSync(profile.downloadFolder), "the download folder is removed");
  });

  it("left by a killed installer is continued by the next run", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 8 });
    const profile = newProfile();
    const partialFile = join(profile.downloadFolder, `installer-${release.version}.zip`);
    const partialSize = () => (existsSync(partialFile) ? statSync(partialFile).size : 0);
    let server = await startReleaseServer(release.root, { throttle: 1 << 20 });
    let session = await launch(profile);
    try {
      await session.click(button("Install"));
      await waitUntil(() => partialSize() >= 2 << 20, { timeout: 60000, what: "2 MB of the package on disk" });
      spawnSync("pkill", ["-KILL", "-P", String(session.driver.pid)]);
    } finally {
      await session.close();
      await server.stop();
    }
    const kept = partialSize();
    assert.ok(kept > 0 && kept < packageSize(release), `${kept} bytes kept`);
    assert.ok(readdirSync(profile.downloadFolder).length > 1, "a record beside the partial file");

    server = await startReleaseServer(release.root);
    session = await launch(profile);
    let requests;
    try {
      await installAndFinish(session);
      requests = await packageRequests(server, release);
    } finally {
      await session.close();
      await server.stop();
    }
    const [request, ...rest] = requests;
    assert.equal(rest.length, 0);
    assert.equal(request.range, `bytes=${kept}-`);
    assert.equal(request.bytes, packageSize(release) - kept);
    assert.ok(existsSync(installedProduct), "the product is unpacked");
  });

  it("that stalls shows the failure within 90 s of the stall, without a second try through another route", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 2 });
    const server = await startReleaseServer(release.root, { stallAt: 0.5 });
    const session = await launch(newProfile());
    let requests;
    let shownAt;
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("Failed to download the installer."), { timeout: 180000 });
      shownAt = Date.now();
      requests = await packageRequests(server, release);
    } finally {
      await session.close();
      await server.stop();
    }
    const [stalled, ...rest] = requests;
    assert.equal(rest.length, 0, "no direct retry after a stall");
    assert.ok(stalled.stalledAt > 0, "the server fell silent");
    assert.ok(
      shownAt - stalled.stalledAt < 90000,
      `the failure showed ${shownAt - stalled.stalledAt} ms after the stall`,
    );
  });
});
