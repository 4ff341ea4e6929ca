// The whole installation with the keyboard alone, in the real window: every
// key goes through the X server (xdotool), nothing is clicked. WebDriver only
// watches where the focus is. Runs in a private mount namespace (see run.sh).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, describe, it } from "node:test";
import {
  focusWindow,
  freshApplications,
  launch,
  newProfile,
  newRelease,
  press,
  readIfThere,
  startReleaseServer,
  textOnPage,
  waitForExit,
  waitUntil,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";

after(() => stopAll());

// The focused element, its name and the ring drawn around it (the kit draws
// the check box's ring on a pseudo-element).
const FOCUS_SCRIPT = `
  const element = document.activeElement;
  if (!element || element === document.body) return null;
  const ring = [getComputedStyle(element), getComputedStyle(element, "::before")].find(
    (style) => style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1,
  );
  return {
    name: element.getAttribute("aria-label") || element.getAttribute("role") || element.textContent.trim(),
    ring: ring ? ring.outlineColor : null,
  };`;

/** Presses `key` and waits for the focus to move off `from`. */
async function moveFocus(session, key, from) {
  press(key);
  let now = null;
  await waitUntil(
    async () => {
      now = await session.execute(FOCUS_SCRIPT);
      return now !== null && now.name !== from?.name;
    },
    { what: `the focus to move on from ${from?.name ?? "nothing"} by ${key}` },
  );
  return now;
}

/** Tabs until the control named `name` has the focus; gives every stop passed on the way. */
async function tabTo(session, name) {
  const stops = [];
  let focus = await session.execute(FOCUS_SCRIPT);
  while (focus?.name !== name) {
    assert.ok(stops.length < 10, `${name} is reached by Tab (stops so far: ${stops.map((stop) => stop.name)})`);
    focus = await moveFocus(session, "Tab", focus);
    stops.push(focus);
  }
  return stops;
}

describe("installing with the keyboard alone", () => {
  it("agrees, picks Japanese, installs and starts the product, every stop with the accent ring", async () => {
    freshApplications();
    const release = newRelease();
    const server = await startReleaseServer(release.root);
    const profile = newProfile();
    const session = await launch(profile);
    try {
      await focusWindow();
      const welcomeStops = await tabTo(session, "Install");
      assert.deepEqual(
        welcomeStops.map((stop) => stop.name),
        ["Close", "checkbox", "License Agreement", "Privacy Policy", "Install"],
      );
      const languageStop = await moveFocus(session, "Tab", welcomeStops.at(-1));
      assert.equal(languageStop.name, "Language");
      const accentRing = welcomeStops.at(-1).ring;
      assert.ok(accentRing, "Install shows a focus ring");
      for (const stop of [...welcomeStops, languageStop])
        assert.equal(stop.ring, accentRing, `the ring of ${stop.name}`);

      // The list opens on the current language; the last entry is Japanese.
      press("Return");
      await session.waitFor("//*[@role='option']");
      press("End");
      press("Return");
      await session.waitFor("//*[@role='combobox'][normalize-space()='日本語']");
      // The closed list gives the focus back to the selector, now named in Japanese.
      await waitUntil(async () => (await session.execute(FOCUS_SCRIPT))?.name === "言語", {
        what: "the focus back on the selector",
      });
      const installStop = await moveFocus(session, "shift+Tab", { name: "言語" });
      assert.equal(installStop.name, "インストール");
      press("Return");

      await session.waitFor(textOnPage("インストールが完了しました！"), { timeout: 120000 });
      const finishedStops = await tabTo(session, "今すぐ開始");
      for (const stop of finishedStops) assert.ok(stop.ring, `${stop.name} shows a focus ring`);
      press("space");
      await waitForExit(session);
    } finally {
      await session.close();
      await server.stop();
    }
    assert.ok(existsSync("/Applications/Marlow Sonara.app/Contents/MacOS/Marlow Sonara"));
    await waitUntil(() => readIfThere(profile.productRecord).includes("end"), { what: "the product to start" });
    assert.match(readIfThere(profile.productRecord), /^START_LANG=ja$/m);
  });
});
