// The installer as a user meets it: the loopback build (every server on
// 127.0.0.1), its peers, a private profile per user, and the real window
// driven through WebDriver.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startUntilReady, stop } from "./processes.mjs";
import { makeRelease } from "./release.mjs";
import { WebDriverSession } from "./webdriver.mjs";

export const repository = resolve(import.meta.dirname, "../../..");
export const settings = JSON.parse(readFileSync(join(repository, "config/loopback.json"), "utf8"));
/** The installer's own version, which both halves are built with. */
export const installerVersion = readFileSync(join(repository, "VERSION"), "utf8").trim();
export const installerBinary = join(
  repository,
  "build/loopback/Marlow Sonara Installer.app/Contents/MacOS/Marlow Sonara Installer",
);
const port = (url) => Number(new URL(url).port);
export const ports = {
  update: port(settings.update_servers[0]),
  spareUpdate: port(settings.update_servers[1]),
  parse: port(settings.parse_server),
  backup: port(settings.parse_backup_server),
  feedback: port(settings.feedback_server),
};

/**
 * Starts the update server on a release folder (see makeRelease). `cutOnce`
 * drops the first package response after that share of the package;
 * `stallAt` makes every package response fall silent after that share.
 */
export async function startReleaseServer(
  root,
  { throttle = 0, cutOnce = 0, stallAt = 0, port: listenPort = ports.update } = {},
) {
  const { child } = await startUntilReady(
    "node",
    [
      join(repository, "tests/servers/release-server.mjs"),
      ...["--root", root, "--port", String(listenPort), "--throttle", String(throttle), "--cut-once", String(cutOnce)],
      ...["--stall-at", String(stallAt)],
    ],
    { ready: /listening on/, name: "release server" },
  );
  return {
    requests: async () => (await fetch(`http://127.0.0.1:${listenPort}/__requests`)).json(),
    stop: () => stop(child),
  };
}

export function newRelease(options) {
  return makeRelease(mkdtempSync(join(tmpdir(), "installer-release-")), options);
}

/** One user of the machine: a home folder of their own and the files that record what happened. */
export function newProfile() {
  const home = mkdtempSync(join(tmpdir(), "installer-profile-"));
  return {
    home,
    openLog: join(home, "open-calls.log"),
    xdgOpenLog: join(home, "xdg-open-calls.log"),
    productRecord: join(home, "product-started.log"),
    downloadFolder: join(home, ".cache", "marlow-sonara-installer"),
  };
}

export function profileEnvironment(profile, extra = {}) {
  const environment = {
    HOME: profile.home,
    PATH: [join(repository, "tests/e2e/bin"), join(repository, "platform/macos-stand-ins"), process.env.PATH].join(":"),
    OPEN_STAND_IN_LOG: profile.openLog,
    XDG_OPEN_LOG: profile.xdgOpenLog,
    MARLOW_SONARA_RECORD: profile.productRecord,
    LANGUAGE: "en_US",
    LANG: "C.UTF-8",
    ...extra,
  };
  return environment;
}

/** Opens the installer window for `profile`, driven through WebDriver; `binary` is another build's. */
export async function launch(profile, extra = {}, { binary = installerBinary } = {}) {
  const env = profileEnvironment(profile, extra);
  // The profile's own folders, not the tester's.
  for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"])
    env[name] = "";
  const session = await WebDriverSession.start({ binary, env: cleanEnvironment(env) });
  try {
    await session.waitFor("//button", { timeout: 30000 });
  } catch (error) {
    // A page that never came up must not leave its window (and the driver) behind.
    await session.close();
    throw error;
  }
  return session;
}

function cleanEnvironment(env) {
  return Object.fromEntries(Object.entries(env).filter(([, value]) => value !== ""));
}

/** Gives the installer window the keyboard; a busy machine may map it a while after the page answers. */
export async function focusWindow() {
  let window;
  await waitUntil(
    () => {
      const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Installer$"], { encoding: "utf8" });
      window = found.stdout.split("\n").filter(Boolean)[0];
      return window !== undefined;
    },
    { timeout: 60000, what: "the installer window on screen" },
  );
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
}

/** One key press through the X server, as the user's keyboard gives it. */
export const press = (key) => execFileSync("xdotool", ["key", "--clearmodifiers", key]);

export async function waitUntil(condition, { timeout = 30000, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** A fresh, empty "/Applications" of `size` (inside this test's private mount namespace). */
export function freshApplications(size = "256m") {
  unmount("/Applications");
  mountTmpfs("/Applications", size);
}

export async function installAndFinish(session) {
  await session.click(button("Install"));
  await session.waitFor(textOnPage("Installation complete!"), { timeout: 120000 });
}

export async function waitForExit(session, { timeout = 20000 } = {}) {
  await waitUntil(() => !session.installerRunning(), { timeout, what: "the installer to end" });
}

/**
 * Clicks a control that ends the installer and waits until it has ended. The
 * window may go before WebDriver answers the click: only an installer still
 * running afterwards is a failure.
 */
export async function clickToEnd(session, locator, options) {
  const clickError = await session.click(locator).then(
    () => undefined,
    (error) => error,
  );
  try {
    await waitForExit(session, options);
  } catch (timeout) {
    throw clickError ?? timeout;
  }
}

export const button = (text) => `//button[normalize-space()=${JSON.stringify(text)}]`;
export const textOnPage = (text) =>
  `//*[contains(normalize-space(), ${JSON.stringify(text)}) and not(*[contains(normalize-space(), ${JSON.stringify(text)})])]`;

/**
 * Every usage event the analytics server saved from `sinceIso` on (by its own
 * clock, the tests' clock), oldest first, read back with the master key. Not by
 * `eventTime`: that is the installer's clock corrected by a server date of whole
 * seconds, up to a second early, and a case that allowed for it was handed the
 * events of the case before.
 */
export async function savedEvents(parse, sinceIso) {
  const where = encodeURIComponent(JSON.stringify({ createdAt: { $gte: { __type: "Date", iso: sinceIso } } }));
  const response = await fetch(`${parse.url}/classes/KelpEvent?where=${where}&order=createdAt&limit=1000`, {
    headers: { "X-Parse-Application-Id": parse.appId, "X-Parse-Master-Key": parse.masterKey },
  });
  const { results } = await response.json();
  return results;
}

/** Mounts a fresh tmpfs at `where` (inside this test's private mount namespace). */
export function mountTmpfs(where, size) {
  execFileSync("mkdir", ["-p", where]);
  execFileSync("mount", ["-t", "tmpfs", "-o", `size=${size}`, "tmpfs", where]);
}

export function unmount(where) {
  spawnSync("umount", ["-l", where]);
}

export const readIfThere = (file) => (existsSync(file) ? readFileSync(file, "utf8") : "");
