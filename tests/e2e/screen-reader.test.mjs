// The installation as the desktop's accessibility interface carries it in
// the real window (AT-SPI, on an accessibility bus this suite starts for
// itself), driven by keys through the X server: where the focus goes, with
// which name and description. What a screen reader makes of it is
// screen-reader-orca.test.mjs's. Runs in a private mount namespace (see run.sh).
import assert from "node:assert/strict";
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
import { startUntilReady, stopAll } from "./lib/processes.mjs";
import { startAccessibilityBus } from "./lib/screen-reader.mjs";

after(() => stopAll());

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
    .map(
      (event) =>
        `${event.type ?? event.kind} ${event.role} "${event.name}" (${event.description ?? ""}) ${event.locale ?? ""} ${event.inserted ?? ""} | ${event.text ?? ""}${event.error ? ` [${event.error}]` : ""}`,
    )
    .join("\n");

const focusOn = (name, role) => (event) =>
  event.kind === "focus" && event.name === name && (!role || event.role === role);

/**
 * Opens the installer window with a listener on the accessibility bus and
 * gives it the keyboard. The web view's own unnamed widget gets the focus
 * first, and a screen reader goes on from it to the page's main area (the
 * probe reports the focused object inside the widget).
 */
async function openWindow() {
  const env = await startAccessibilityBus();
  const heard = await listen(env);
  const session = await launch(newProfile(), env);
  const waitToHear = async (what, found, { from = 0, timeout = 30000 } = {}) => {
    let at = -1;
    try {
      await waitUntil(() => (at = heard.findIndex((event, index) => index >= from && found(event))) >= 0, {
        what,
        timeout,
      });
    } catch (error) {
      throw new Error(`${error.message}; heard:\n${describeAll(heard)}`, { cause: error });
    }
    return at;
  };
  /** Presses `key` and gives the first focus move heard after it. */
  const nextFocus = async (key) => {
    const before = heard.length;
    press(key);
    return heard[await waitToHear(`the focus to move by ${key}`, (event) => event.kind === "focus", { from: before })];
  };
  try {
    await focusWindow();
    const widgetAt = await waitToHear(
      "the focus on the web view's widget",
      (event) => event.kind === "focus" && event.role === "filler",
      {
        timeout: 60000,
      },
    );
    await waitToHear("the focus on the page's main area", focusOn("Sonalis", "landmark"), { from: widgetAt + 1 });
  } catch (error) {
    await session.close();
    throw error;
  }
  return { heard, session, waitToHear, nextFocus };
}

describe("installing with a screen reader", () => {
  it("puts the focus in the page at once, names every Tab stop, and moves the focus to each step and to Start Now", async () => {
    freshApplications();
    // About a megabyte a second: the download's bar stays long enough to be read, as it is for a real package.
    const release = newRelease({ extraMegabytes: 4 });
    const server = await startReleaseServer(release.root, { throttle: 1 << 20 });
    const { heard, session, waitToHear, nextFocus } = await openWindow();
    try {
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

      assert.equal((await nextFocus("shift+Tab")).name, "Language");
      assert.equal((await nextFocus("shift+Tab")).name, "Install");
      const pressedAt = heard.length;
      press("Return");

      const downloadingAt = await waitToHear(
        "the focus on the download's bar",
        focusOn("Downloading...", "progress bar"),
        {
          from: pressedAt,
          timeout: 120000,
        },
      );
      const endAt = await waitToHear("the focus on Start Now", focusOn("Start Now", "push button"), {
        from: downloadingAt,
        timeout: 120000,
      });
      assert.equal(
        heard[endAt].description,
        "Installation complete! Welcome to Marlow Sonara",
        describeAll(heard.slice(endAt)),
      );
    } finally {
      await session.close();
      await server.stop();
    }
  });

  it("after Deutsch is chosen, puts the focus on the new selector with its German name, in German", async () => {
    const { heard, session, waitToHear, nextFocus } = await openWindow();
    try {
      const selector = await nextFocus("shift+Tab");
      assert.equal(selector.name, "Language");
      assert.match(selector.locale, /^en/, describeAll([selector]));
      press("Return");
      await waitToHear("the list open on English", focusOn("English"));
      assert.equal((await nextFocus("Down")).name, "Deutsch");
      const pickedAt = heard.length;
      press("Return");
      const german =
        heard[await waitToHear("the focus on the new selector", focusOn("Sprache", "combo box"), { from: pickedAt })];
      // The page's language reaches the screen reader with it, to read it with a German voice.
      assert.match(german.locale, /^de/, describeAll([german]));
    } finally {
      await session.close();
    }
  });
});
