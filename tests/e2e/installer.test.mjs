// The whole installation in the real window, as a user meets it. Runs inside
// a private mount namespace (see run.sh): every flow gets a fresh tmpfs at
// "/Applications", so the machine itself stays untouched.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { appendFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startFailingServer } from "../servers/failing-server.mjs";
import { startFeedbackSink } from "../servers/feedback-sink.mjs";
import { startParseServer } from "../servers/parse-server.mjs";
import {
  button,
  clickToEnd,
  freshApplications,
  installAndFinish,
  installerBinary,
  installerVersion,
  launch,
  mountTmpfs,
  newProfile,
  newRelease,
  ports,
  profileEnvironment,
  readIfThere,
  repository,
  savedEvents,
  settings,
  startReleaseServer,
  textOnPage,
  unmount,
  waitUntil,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";
import { strangersKey } from "./lib/release.mjs";

let parse;
let backup;
let sink;

before(async () => {
  [parse, backup, sink] = await Promise.all([
    startParseServer({ port: ports.parse }),
    startFailingServer({ port: ports.backup }),
    startFeedbackSink({ port: ports.feedback }),
  ]);
});

after(async () => {
  await Promise.all([parse?.stop(), backup?.stop(), sink?.stop()]);
  await stopAll();
});

const eventNames = (events) => events.map((event) => event.event);

describe("installing the product", () => {
  const profile = newProfile();
  let release;
  let server;

  before(async () => {
    // Published as docs/releases.md says, under the package's own name with its blank.
    release = newRelease({ bySignRelease: true });
    server = await startReleaseServer(release.root);
  });
  after(() => server?.stop());

  it("unpacks the product, starts it in the UI language and reports the whole way", async () => {
    freshApplications();
    const since = new Date(Date.now() - 60000).toISOString();
    const session = await launch(profile);
    try {
      await installAndFinish(session);
      await clickToEnd(session, button("Start Now"));
      assert.doesNotMatch(session.output(), /panic hook/, "the installer ends without a crash");
    } finally {
      await session.close();
    }

    assert.ok(existsSync("/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara"));
    const fetched = (await server.requests()).map((request) => request.path).filter((path) => path.endsWith(".zip"));
    assert.deepEqual(fetched, ["/sonara-update-mac/Marlow%20Sonara.zip"], "the package by its encoded name");
    await waitUntil(() => readIfThere(profile.productRecord).includes("end"), { what: "the product to start" });
    assert.match(readIfThere(profile.productRecord), /^START_LANG=en$/m);
    assert.ok(!existsSync(profile.downloadFolder), "the download folder is removed");
    await waitUntil(() => /\/thankyou\/install-sonara-mac\//.test(readIfThere(profile.xdgOpenLog)), {
      what: "the thank-you page to open",
    });

    await waitUntil(async () => eventNames(await savedEvents(parse, since)).includes("OpenApp"), {
      what: "the OpenApp event",
    });
    const events = await savedEvents(parse, since);
    for (const name of [
      "OpenInstallationPackage",
      "FirstOpenInstallationPackage",
      "StartInstall",
      "InstallSuccess",
      "OpenApp",
    ]) {
      assert.ok(eventNames(events).includes(name), `${name} in ${eventNames(events)}`);
    }
    const start = events.find((event) => event.event === "StartInstall");
    assert.equal(start.name, "Marlow Sonara");
    assert.equal(start.os, "mac");
    assert.equal(start.version, release.version);
    assert.equal(start.installerVersion, installerVersion);
    assert.equal(start.language, "en");
    assert.equal(start.eventInfo, "/Applications");
    assert.equal(start.eventInfo1, "no");
    assert.match(start.userID, /^[0-9a-f-]+$/);
    assert.match(start.eventTime, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    // The maker's funnel, read from the same server as docs/releases.md says.
    const funnel = execFileSync(
      "make",
      ["--no-print-directory", "funnel", `FUNNEL_SVG=${join(profile.home, "funnel.svg")}`],
      {
        cwd: repository,
        env: { ...process.env, PARSE_URL: parse.url, APP_ID: parse.appId, MASTER_KEY: parse.masterKey, SINCE: since },
        encoding: "utf8",
      },
    );
    for (const step of ["OpenInstallationPackage", "StartInstall", "InstallSuccess", "OpenApp"]) {
      assert.match(funnel, new RegExp(`^\\| ${step} \\| 1 \\| 100% \\|`, "m"), funnel);
    }
    assert.match(readFileSync(join(profile.home, "funnel.svg"), "utf8"), /^<svg /);
  });

  it("remembers the language on the same profile and sends the first-open event only once", async () => {
    const since = new Date().toISOString();
    const opened = async () =>
      eventNames(await savedEvents(parse, since)).filter((name) => name === "OpenInstallationPackage").length;
    let session = await launch(profile);
    try {
      await waitUntil(async () => (await opened()) >= 1, { what: "the first run's start event" });
      await session.click("//*[@role='combobox']");
      await session.click("//*[@role='option'][normalize-space()='日本語']");
      await session.waitFor(button("インストール"));
    } finally {
      await session.close();
    }
    session = await launch(profile);
    try {
      await session.waitFor(button("インストール"));
      await waitUntil(async () => (await opened()) >= 2, { what: "the second run's start event" });
    } finally {
      await session.close();
    }
    const names = eventNames(await savedEvents(parse, since));
    assert.ok(!names.includes("FirstOpenInstallationPackage"), names.join(","));
    assert.ok(names.includes("SelectLanguage"));
  });
});

describe("a package that fails its digest check", () => {
  it("shows the integrity error, reports once, retries, and quits", async () => {
    freshApplications();
    const release = newRelease({ digest: "A".repeat(86) + "==" });
    const server = await startReleaseServer(release.root);
    const profile = newProfile();
    const since = new Date().toISOString();
    sink.clear();
    const failuresSaved = async () =>
      (await savedEvents(parse, since)).filter((event) => event.event === "InstallFail").length;
    const reportsReceived = () => sink.records.filter((record) => record.path === "/feedback/software/");
    const session = await launch(profile);
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
      await waitUntil(async () => (await failuresSaved()) === 1, { what: "the first InstallFail event" });
      await session.click(button("Retry"));
      await waitUntil(async () => (await failuresSaved()) === 2, { what: "the second InstallFail event" });
      await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
      // Events are never awaited: a user reads the dialog before quitting, so
      // let what is in flight arrive before Quit ends the process.
      await waitUntil(() => reportsReceived().length >= 1, { what: "the failure report" });
      await clickToEnd(session, button("Quit"));
    } finally {
      await session.close();
      await server.stop();
    }
    const events = await savedEvents(parse, since);
    const failures = events.filter((event) => event.event === "InstallFail");
    assert.equal(failures.length, 2);
    assert.equal(failures[0].setp, "verify_file");
    assert.equal(failures[0].error, "File validation failed, data inconsistent");
    assert.equal(events.filter((event) => event.event === "StartInstall").length, 2);
    const reports = reportsReceived();
    assert.equal(reports.length, 1, "one failure report per run");
    const fields = new URLSearchParams(reports[0].body);
    assert.match(fields.get("content"), /^installer fail\n.*\[error\] installer fail/);
    assert.match(fields.get("file"), /^installer log\n/);
    assert.match(fields.get("file"), /"cpu_count":/);
  });
});

describe("a release description without the maker's signature", () => {
  it("is refused before the package is fetched, shown as an integrity failure and reported with its check", async () => {
    freshApplications();
    const release = newRelease({ signed: false });
    // Every update server publishes it, so the refusal is what ends the fetch.
    const [server, spare] = await Promise.all([
      startReleaseServer(release.root),
      startReleaseServer(release.root, { port: ports.spareUpdate }),
    ]);
    sink.clear();
    const reportsReceived = () => sink.records.filter((record) => record.path === "/feedback/software/");
    const refusal = "release description refused: it has no signature";
    const session = await launch(newProfile());
    let requested;
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
      await waitUntil(() => reportsReceived().length >= 1, { what: "the failure report" });
      requested = (await server.requests()).map((request) => request.path.split("/").at(-1));
      await clickToEnd(session, button("Quit"));
    } finally {
      await session.close();
      await Promise.all([server.stop(), spare.stop()]);
    }
    assert.ok(requested.includes("latest-mac.yml.minisig"), "the signature was asked for");
    assert.ok(!requested.includes(release.packageName), "no byte of the package was fetched");
    const fields = new URLSearchParams(reportsReceived()[0].body);
    assert.match(fields.get("file"), new RegExp(refusal));
    assert.equal(existsSync(join("/Applications", "Marlow Sonara.app")), false);
  });
});

/**
 * A mirror's own package, described with the digest and size of that package
 * beside the signature the maker made for the original description.
 */
function forgeDescription(release) {
  const packageFile = join(release.served, release.packageName);
  appendFileSync(packageFile, "tampered");
  const bytes = readFileSync(packageFile);
  const description = join(release.served, "latest-mac.yml");
  const forged = readFileSync(description, "utf8")
    .replace(/^sha512: .*$/m, `sha512: ${createHash("sha512").update(bytes).digest("base64")}`)
    .replace(/^size: .*$/m, `size: ${bytes.length}`);
  writeFileSync(description, forged);
}

const requestedFiles = async (server) => (await server.requests()).map((request) => request.path.split("/").at(-1));

describe("a first update server whose description is not the maker's", () => {
  it("is passed over: the product comes from the second server, reported as the spare", async () => {
    freshApplications();
    const good = newRelease();
    const mirror = newRelease();
    forgeDescription(mirror);
    const [first, second] = await Promise.all([
      startReleaseServer(mirror.root),
      startReleaseServer(good.root, { port: ports.spareUpdate }),
    ]);
    const since = new Date().toISOString();
    const session = await launch(newProfile());
    let output;
    let fromMirror;
    let fromSecond;
    try {
      await installAndFinish(session);
      await waitUntil(
        async () => eventNames(await savedEvents(parse, since)).includes("UseSpareServerRequestSuccess"),
        {
          what: "the spare-server event",
        },
      );
      output = session.output();
      [fromMirror, fromSecond] = await Promise.all([requestedFiles(first), requestedFiles(second)]);
    } finally {
      await session.close();
      await Promise.all([first.stop(), second.stop()]);
    }
    assert.ok(existsSync("/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara"));
    assert.ok(!fromMirror.includes(mirror.packageName), `nothing of the mirror's package was fetched: ${fromMirror}`);
    assert.ok(fromSecond.includes(good.packageName));
    const [mirrorUrl, spareUrl] = settings.update_servers;
    assert.match(
      output,
      new RegExp(
        `^release description refused: the signature does not match the file \\(key [0-9A-F]{16}, expires [0-9T:-]+Z, ${mirrorUrl}/latest-mac\\.yml\\)$`,
        "m",
      ),
    );

    const events = await savedEvents(parse, since);
    const failed = events.filter((event) => event.event === "ServerRequestFailed");
    assert.deepEqual(
      failed.map((event) => [event.eventInfo, event.eventInfo1]),
      [[mirrorUrl, "fetch_info"]],
    );
    assert.match(failed[0].eventInfo2, /the signature does not match the file/);
    const spare = events.filter((event) => event.event === "UseSpareServerRequestSuccess");
    assert.deepEqual(
      spare.map((event) => [event.eventInfo, event.eventInfo1]),
      [[spareUrl, "fetch_info"]],
    );
    assert.ok(eventNames(events).includes("InstallSuccess"));
  });
});

describe("a feed signed by a stranger's key", () => {
  it("is refused, and the start, install and failure events still reach the primary analytics endpoint", async () => {
    freshApplications();
    const stranger = strangersKey();
    const release = newRelease({ secretKey: stranger.secretKey });
    const [server, spare] = await Promise.all([
      startReleaseServer(release.root),
      startReleaseServer(release.root, { port: ports.spareUpdate }),
    ]);
    backup.requests.length = 0;
    const since = new Date().toISOString();
    const session = await launch(newProfile());
    let output;
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("File integrity check failed."), { timeout: 60000 });
      await waitUntil(async () => eventNames(await savedEvents(parse, since)).includes("InstallFail"), {
        timeout: 60000,
        what: "InstallFail at the primary endpoint",
      });
      output = session.output();
      await clickToEnd(session, button("Quit"));
    } finally {
      await session.close();
      await Promise.all([server.stop(), spare.stop()]);
    }
    const events = await savedEvents(parse, since);
    for (const name of ["OpenInstallationPackage", "FirstOpenInstallationPackage", "StartInstall", "InstallFail"]) {
      const found = events.filter((event) => event.event === name);
      assert.equal(found.length, 1, `${name} once in ${eventNames(events)}`);
      assert.equal(found[0].version, "", `${name} carries no version: no release was trusted`);
    }
    const failure = events.find((event) => event.event === "InstallFail");
    assert.equal(failure.setp, "info");
    assert.match(failure.error, /the signature is by an unknown key/);
    assert.deepEqual(backup.requests, [], "nothing went to the backup endpoint");
    for (const url of settings.update_servers) {
      assert.ok(
        new RegExp(
          `^release description refused: the signature is by an unknown key \\(key ${stranger.keyId}, expires [0-9T:-]+Z, ${url}/latest-mac\\.yml\\)$`,
          "m",
        ).test(output),
        `the refusal of ${url} on standard output`,
      );
    }
  });
});

describe("an update server that fails", () => {
  it("says it cannot get the installation info, without an endless fetch loop", async () => {
    const failing = await startFailingServer({ port: ports.update });
    const profile = newProfile();
    const session = await launch(profile);
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("Unable to get installation info."), { timeout: 60000 });
      await new Promise((r) => setTimeout(r, 3000));
    } finally {
      await session.close();
      await failing.stop();
    }
    assert.ok(failing.requests.length >= 1);
    assert.ok(failing.requests.length <= 12, `${failing.requests.length} requests to the update server`);
  });
});

describe("a full disk", () => {
  it("shows the disk-space text when the download cannot be written", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 8 });
    const server = await startReleaseServer(release.root);
    const profile = newProfile();
    mountTmpfs(join(profile.home, ".cache"), "1m");
    const session = await launch(profile);
    try {
      await session.click(button("Install"));
      await session.waitFor(textOnPage("The device's disk space is insufficient."), { timeout: 60000 });
    } finally {
      await session.close();
      await server.stop();
      unmount(join(profile.home, ".cache"));
    }
  });
});

describe("closing the window", () => {
  it("is refused during the download and asks for confirmation on the welcome page", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 8 });
    const server = await startReleaseServer(release.root, { throttle: 1 << 20 });
    const profile = newProfile();
    const since = new Date().toISOString();
    const session = await launch(profile);
    const requestClose = () =>
      session.executeAsync(
        "const done = arguments[0]; window.__ipc.post(JSON.stringify({cmd: 'plugin:window|close', args: {}})).then(done, done);",
      );
    try {
      await session.click("button.window-close");
      await session.waitFor(textOnPage("Are you sure you want to exit the installation?"));
      await session.click(button("Continue"));
      await session.click(button("Install"));
      await session.waitFor(textOnPage("Downloading..."), { timeout: 30000 });
      await requestClose();
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok(session.installerRunning(), "the window stays during the download");
      await session.waitFor(textOnPage("Installation complete!"), { timeout: 120000 });
    } finally {
      await session.close();
      await server.stop();
    }
    const names = eventNames(await savedEvents(parse, since));
    assert.ok(names.includes("InstallingClickQuit"));
    assert.ok(names.includes("QuitDialogClickCnacel"));
  });
});

describe("a second launch", () => {
  it("ends with status 0 and brings the running window back", async () => {
    const profile = newProfile();
    const session = await launch(profile);
    try {
      const window = spawnSync("xdotool", ["search", "--name", "^Installer$"], { encoding: "utf8" })
        .stdout.trim()
        .split("\n")[0];
      spawnSync("xdotool", ["windowminimize", window]);
      const second = spawnSync(installerBinary, [], {
        env: { ...process.env, ...profileEnvironment(profile) },
        timeout: 20000,
      });
      assert.equal(second.status, 0);
      await waitUntil(
        () =>
          spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Installer$"], {
            encoding: "utf8",
          }).stdout.trim() !== "",
        { what: "the window to come back" },
      );
    } finally {
      await session.close();
    }
  });
});
