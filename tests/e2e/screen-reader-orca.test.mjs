// What a blind user hears: Orca itself (Debian's, with speech-dispatcher and
// espeak-ng into a null sound sink) follows the installer window while keys
// go through the X server, and its own record of every utterance is what
// the tests read. The installer runs as a user starts it, not under
// WebDriver. Runs in a private mount namespace (see run.sh).
import { spawn } from "node:child_process";
import { after, before, describe, it } from "node:test";
import {
  focusWindow,
  freshApplications,
  installerBinary,
  newProfile,
  newRelease,
  press,
  profileEnvironment,
  startReleaseServer,
} from "./lib/installer.mjs";
import { stopAll } from "./lib/processes.mjs";
import { startAccessibilityBus, startOrca } from "./lib/screen-reader.mjs";

let busEnv;
let orca;
before(async () => {
  busEnv = await startAccessibilityBus();
  orca = await startOrca(busEnv);
});
after(() => stopAll());

/** Starts the installer for `profile` as a user does; its own process group, so its web processes end with it. */
function startInstaller(profile) {
  const env = { ...process.env, ...profileEnvironment(profile, busEnv) };
  for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"])
    delete env[name];
  const child = spawn(installerBinary, [], { env, detached: true, stdio: "ignore" });
  const ended = new Promise((resolve) => child.once("exit", resolve));
  return {
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.kill(-child.pid, "SIGTERM");
      const timer = setTimeout(() => process.kill(-child.pid, "SIGKILL"), 5000);
      await ended;
      clearTimeout(timer);
    },
  };
}

/**
 * Starts the installer for a new user and gives the window the keyboard, as
 * the desktop does; the window opens with the page's main area heard, named
 * by its heading. (Orca may still say "grayed." for the web view's own
 * widget as the window takes the focus; the first Tab stays in the page.)
 */
async function openWindow() {
  const from = orca.mark();
  const installer = startInstaller(newProfile());
  try {
    await focusWindow();
    await orca.hear("Sonalis", { from, timeout: 120000 });
  } catch (error) {
    await installer.stop();
    throw error;
  }
  return { installer, from };
}

/** Presses `key` and gives what Orca says for it that matches `heard`. */
async function pressAndHear(key, heard) {
  const from = orca.mark();
  press(key);
  return orca.utterances()[await orca.hear(heard, { from })];
}

describe("installing with Orca", () => {
  it("hears the page at once, every Tab stop and the wrap both ways, each step of the download and the end on Start Now", async () => {
    freshApplications();
    const release = newRelease({ extraMegabytes: 12 });
    // About a megabyte a second: long enough for the download to be heard while it runs.
    const server = await startReleaseServer(release.root, { throttle: 1 << 20 });
    const { installer, from } = await openWindow();
    try {
      const stops = [];
      for (const heard of [
        /^Close push button/,
        /^I agree to the Marlow End User License Agreement.*Privacy Policy.*check box/,
        /^License Agreement link/,
        /^Privacy Policy link/,
        /^Install push button/,
        /^Language/,
        /^Close push button/,
      ]) {
        stops.push(await pressAndHear("Tab", heard));
      }
      // Shift+Tab from the first control goes round to the last, inside the page.
      stops.push(await pressAndHear("shift+Tab", /^Language/));
      stops.push(await pressAndHear("shift+Tab", /^Install push button/));
      const begun = orca.mark();
      press("Return");

      const downloading = await orca.hear(/^Downloading\.\.\./, { from: begun, timeout: 120000 });
      // Orca reads the bar's value out by itself while the download runs.
      await orca.hear(/^\d+ percent\.$/, { from: downloading + 1, timeout: 120000 });
      const end = await orca.hear(/^Start Now push button/, { from: downloading, timeout: 180000 });
      await orca.hear(/^Installation complete! Welcome to Marlow Sonara/, { from: end });
      console.log(`Orca said:\n${orca.since(from).join("\n")}`);
    } finally {
      await installer.stop();
      await server.stop();
    }
  });

  it("reads the page in German after Deutsch is chosen, with the new names", async () => {
    const { installer, from } = await openWindow();
    try {
      await pressAndHear("shift+Tab", /^Language/);
      await pressAndHear("Return", /English/);
      await pressAndHear("Down", /Deutsch/);
      await pressAndHear("Return", /Sprache/);
      for (const heard of [
        /^Schließen push button/,
        /^Ich akzeptiere die Benutzerlizenz und die Datenschutzerklärung von Marlow.*check box/,
        /^Benutzerlizenz link/,
        /^Datenschutzerklärung link/,
        /^Installieren push button/,
      ]) {
        await pressAndHear("Tab", heard);
      }
      console.log(`Orca said:\n${orca.since(from).join("\n")}`);
    } finally {
      await installer.stop();
    }
  });
});
