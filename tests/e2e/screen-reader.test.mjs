// The installation as a blind user hears it in the real window: a screen
// reader's view through the desktop's accessibility interface (AT-SPI, on an
// accessibility bus this suite starts for itself), driven by keys through the
// X server. What counts is what arrives on that bus: where the focus goes
// and which texts a polite live region hands over to be read out. Runs in a
// private mount namespace (see run.sh).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, describe, it } from "node:test";
import {
  focusWindow,
  freshApplications,
  launch,
  newProfile,
  newRelease,
  press,
  repository,
  startReleaseServer,
  waitUntil,
} from "./lib/installer.mjs";
import { startInBackground, startUntilReady, stopAll } from "./lib/processes.mjs";

after(() => stopAll());

/** A session bus of this suite's own with the accessibility bus on it, switched on as a screen reader does. */
async function startAccessibilityBus() {
  const { match } = await startUntilReady("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    ready: /^(unix:\S+)$/m,
    name: "session bus",
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: match[1] };
  startInBackground("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately", "--a11y=1", "--screen-reader=1"], { env });
  const askAddress = ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"];
  await waitUntil(() => spawnSync("dbus-send", askAddress, { env: { ...process.env, ...env } }).status === 0, {
    what: "the accessibility bus",
  });
  return env;
}

/** Every focus move, text change and change of children, name or announcement on the bus, as the probe reports them. */
async function listen(env) {
  const { child } = await startUntilReady("/usr/bin/python3", [join(repository, "tests/e2e/probes/atspi_watch.py")], {
    ready: /"kind": "ready"/,
    env,
    name: "accessibility listener",
  });
  const heard = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith("{")) heard.push(JSON.parse(line));
  });
  return heard;
}

const describeAll = (events) =>
  events
    .map((event) => `${event.type ?? event.kind} ${event.role} "${event.name}" ${event.inserted ?? ""} | ${event.text ?? ""} ${event.live ?? ""}`)
    .join("\n");

describe("installing with a screen reader", () => {
  it("hears every Tab stop by name, the focus after Install, the download while it runs and the end", async () => {
    const env = await startAccessibilityBus();
    const heard = await listen(env);
    freshApplications();
    const release = newRelease();
    const server = await startReleaseServer(release.root);
    const session = await launch(newProfile(), env);
    const waitToHear = async (what, found, timeout = 30000) => {
      try {
        await waitUntil(() => heard.some(found), { what, timeout });
      } catch (error) {
        throw new Error(`${error.message}; heard:\n${describeAll(heard)}`);
      }
      return heard.findIndex(found);
    };
    const focusOn = (name) => (event) => event.kind === "focus" && event.name === name;
    // What a screen reader reads out of a region it is not on: text inserted into an object of a polite live region.
    const saidPolitely = (words) => (event) =>
      event.kind === "text" && event.type.startsWith("object:text-changed:insert") && event.live === "polite" && event.inserted.includes(words);
    /** Presses `key` and gives the first focus move heard after it. */
    const nextFocus = async (key) => {
      const before = heard.length;
      press(key);
      const isMove = (event, index) => index >= before && event.kind === "focus";
      return heard[await waitToHear(`the focus to move by ${key}`, isMove)];
    };
    try {
      await focusWindow();
      // The window's own focus moves, which a screen reader hears too, come first.
      await new Promise((settled) => setTimeout(settled, 1000));
      // Round the welcome page and past its last control: every stop has a
      // name, and after the last one comes the first again, not the web view.
      const stops = [];
      for (let count = 0; count < 7; count += 1) stops.push(await nextFocus("Tab"));
      const names = stops.map((stop) => stop.name);
      assert.deepEqual(
        [names[0], ...names.slice(2)],
        ["Close", "License Agreement", "Privacy Policy", "Install", "Language", "Close"],
        describeAll(stops),
      );
      assert.equal(stops[1].role, "check box", describeAll(stops));
      assert.ok(stops[1].name, "the agreement box is named by its sentence");

      await nextFocus("shift+Tab");
      assert.equal((await nextFocus("shift+Tab")).name, "Install");
      press("Return");

      const installingAt = await waitToHear("the focus on the progress page's heading", focusOn("Installing Marlow Sonara"));
      assert.equal(heard[installingAt].role, "heading");
      const downloadingAt = await waitToHear("the download step read out", saidPolitely("Downloading"), 120000);
      // The end is heard twice: read out by the status region, and as the focus lands on the finished page's heading.
      const completeAt = await waitToHear("the finished page's heading focused", focusOn("Installation complete!"), 120000);
      assert.equal(heard[completeAt].role, "heading");
      assert.ok(downloadingAt < completeAt, `the download was read out after the end:\n${describeAll(heard)}`);
      const announcedAt = await waitToHear("the end read out", saidPolitely("Installation complete!"));
      assert.ok(announcedAt > downloadingAt, describeAll(heard));
    } finally {
      await session.close();
      await server.stop();
    }
  });
});
