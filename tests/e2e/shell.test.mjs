#!/usr/bin/env node
// The shell end to end: the real executable under Xvfb, driven through
// WebKitGTK's WebDriver, checked from the page and from the X server.
import { spawn, spawnSync, execFileSync } from "node:child_process";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { ports, settings, startReleaseServer } from "./lib/installer.mjs";
import { makeRelease } from "./lib/release.mjs";
import { WebDriverSession } from "./lib/webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));

if (!process.env.SHELL_E2E_DISPLAY_STARTED) {
  const run = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1280x800x24", process.execPath, fileURLToPath(import.meta.url)],
    {
      stdio: "inherit",
      env: { ...process.env, SHELL_E2E_DISPLAY_STARTED: "1" },
    },
  );
  process.exit(run.status ?? 1);
}

const root = resolve(here, "../..");
// The loopback build: the servers its settings name are on 127.0.0.1, so
// what each call may reach can be served and watched here.
const app = join(
  root,
  process.env.BUILD_DIR ?? "build",
  "loopback",
  "Marlow Sonara Installer.app/Contents/MacOS/Marlow Sonara Installer",
);
const home = mkdtempSync(join(tmpdir(), "shell-e2e-home-"));
// The installer's folders come from HOME alone, for this test and the
// installers it starts.
for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) delete process.env[name];
const appEnv = { ...process.env, HOME: home, INSTALLER_AUTOMATION: "1" };
// What the installer hands the desktop's default handler lands here.
const openerLog = join(home, "opened.txt");
const sessionEnv = { HOME: home, PATH: `${join(here, "bin")}:${process.env.PATH}`, XDG_OPEN_LOG: openerLog };

const failures = [];
function check(name, ok, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
  if (!ok) failures.push(name);
}
const sameJson = (a, b) => isDeepStrictEqual(a, b);
// The envelope of a refused call: the failure's kind, which the page answers, and its words.
const failed = (text, kind = "plain") => ({ err: { kind, text } });
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// --- WebDriver -------------------------------------------------------------

async function waitFor(what, probe, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch {
      // not there yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// One driver and installer per session; closing it ends both.
async function newSession(binary = app, extraEnv = {}) {
  const session = await WebDriverSession.start({ binary, env: { ...sessionEnv, ...extraEnv } });
  const api = {
    close: () => session.close(),
    // The installer's standard output so far.
    output: () => session.output(),
    run: (script, args = []) => session.execute(script, ...args),
    runAsync: (script, args = []) => session.executeAsync(script, ...args),
    click: (css) => session.click(css),
    refresh: () => session.refresh(),
    switchToFrame: (index) => session.switchToFrame(index),
    // The envelope the shell answers a page call with.
    invoke: (cmd, args = {}) =>
      api.runAsync(
        "const done = arguments[2]; window.__ipc.post(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))" +
          ".then((reply) => done(JSON.parse(reply)), (error) => done({ bridgeFailure: String(error) }));",
        [cmd, args],
      ),
  };
  await waitFor("the page", () => api.run("return document.readyState === 'complete' && !!window.__ipc"));
  return api;
}

function x(...args) {
  return execFileSync(args[0], args.slice(1), { encoding: "utf8", env: process.env }).trim();
}
function visibleInstallerWindows() {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Installer$"], { encoding: "utf8" });
  return found.stdout.split("\n").filter(Boolean);
}
// Where the X server has the installer's window: X, Y, WIDTH and HEIGHT.
function installerGeometry() {
  const [id] = visibleInstallerWindows();
  const lines = x("xdotool", "getwindowgeometry", "--shell", id).split("\n");
  return Object.fromEntries(lines.map((line) => line.split("=")).map(([name, value]) => [name, Number(value)]));
}
// The screen position of the page's top left corner: the pointer is put in
// the middle of the window and the page says where it felt it.
async function pageOrigin(page) {
  await page.run(
    "window.feltPointer = null; addEventListener('mousemove', (e) => { window.feltPointer = [e.clientX, e.clientY]; }, { capture: true, once: true });",
  );
  const { X, Y, WIDTH, HEIGHT } = installerGeometry();
  const at = [X + Math.round(WIDTH / 2), Y + Math.round(HEIGHT / 2)];
  x("xdotool", "mousemove", "--sync", "0", "0");
  x("xdotool", "mousemove", "--sync", String(at[0]), String(at[1]));
  const [clientX, clientY] = await waitFor("the pointer in the page", () => page.run("return window.feltPointer"));
  return { x: at[0] - clientX, y: at[1] - clientY };
}

// --- local peers -------------------------------------------------------------

// Every path the server was asked for: a refused route never reaches it.
const served = [];
const foreignPage =
  "<!doctype html><title>foreign</title><script>window.__ipcSend?.(JSON.stringify({ cmd: 'fs_mkdir', args: { path: location.pathname } }))</script>";
const server = createServer((request, response) => {
  served.push(request.url);
  if (request.url.startsWith("/foreign/")) {
    response.writeHead(200, { "Content-Type": "text/html" });
    return response.end(foreignPage);
  }
  if (request.url.startsWith("/slow?ms=")) {
    setTimeout(() => response.end("late"), Number(request.url.slice("/slow?ms=".length)));
    return;
  }
  if (request.url === "/redirect") {
    response.writeHead(302, { location: "/hello" });
    return response.end();
  }
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    response.writeHead(200, "Fine Thanks", {
      "Content-Type": "text/plain",
      "X-Echo-Method": request.method,
      "X-Echo-Header": request.headers["x-test"] ?? "",
      "Access-Control-Allow-Origin": "*",
    });
    response.end(`hello ${body}`);
  });
});
// On the spare update server's port: an origin of the build settings, which
// the page's HTTP client may reach, but not the page's own networking.
await new Promise((done) => server.listen(ports.spareUpdate, "127.0.0.1", done));
const base = `http://127.0.0.1:${server.address().port}`;
// A signed release on the update server, which the page trusts as it starts.
const release = makeRelease(mkdtempSync(join(tmpdir(), "shell-e2e-release-")));
const updateServer = await startReleaseServer(release.root);

// --- the checks ------------------------------------------------------------

// Starts the installer as if the system were macOS 10.15.7 (a private mount
// namespace where os-release says so) and answers the warning with a key.
async function answerOldSystemWarning(keys) {
  const release = join(home, "os-release-10");
  writeFileSync(release, 'VERSION_ID="10.15.7"\n');
  const profile = mkdtempSync(join(tmpdir(), "shell-e2e-old-system-"));
  const started = spawn("unshare", ["-m", "sh", "-c", 'mount --bind "$0" /etc/os-release && exec "$1"', release, app], {
    env: { ...appEnv, HOME: profile, INSTALLER_AUTOMATION: "" },
    stdio: "ignore",
  });
  const ended = new Promise((done) => started.on("exit", (code) => done(code)));
  try {
    // A busy machine can take a while to map a first window; waiting longer costs nothing when it is quick.
    const dialog = await waitFor(
      "the old-system warning",
      () => {
        const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^WARNING$"], { encoding: "utf8" });
        return found.stdout.split("\n").filter(Boolean)[0];
      },
      60000,
    );
    const windowsDuringWarning = visibleInstallerWindows().length;
    x("xdotool", "windowfocus", "--sync", dialog);
    x("xdotool", "key", ...keys);
    return { windowsDuringWarning, ended, process: started };
  } finally {
    setTimeout(() => rmSync(profile, { recursive: true, force: true }), 10000).unref();
  }
}

let page;
try {
  // The old-system warning: Quit ends with 0 before any window; Ignore goes on.
  const quit = await answerOldSystemWarning(["Return"]);
  check("no window while the warning shows", quit.windowsDuringWarning === 0, quit.windowsDuringWarning);
  check("Quit at the warning ends with status 0", (await quit.ended) === 0);
  const ignore = await answerOldSystemWarning(["Tab", "Return"]);
  await waitFor("the window after Ignore", () => visibleInstallerWindows().length === 1);
  check("Ignore opens the installer window", true);
  ignore.process.kill("SIGTERM");
  await ignore.ended;
  await waitFor("the ignored run to end", () => visibleInstallerWindows().length === 0);

  // Its own show deadline, long enough for a busy machine: the page must be
  // the one that shows the window.
  page = await newSession(app, { INSTALLER_SHOW_DEADLINE_MS: "600000" });

  // The window as the user and the X server see it.
  const windows = await waitFor(
    "a visible window titled Installer",
    () => visibleInstallerWindows().length > 0 && visibleInstallerWindows(),
  );
  check("exactly one window titled Installer", windows.length === 1, windows);
  const hints = x("xprop", "-id", windows[0], "WM_NORMAL_HINTS");
  const min = hints.match(/minimum size: (\d+) by (\d+)/);
  const max = hints.match(/maximum size: (\d+) by (\d+)/);
  check("the window manager is told the size is fixed", min && max && min[1] === max[1] && min[2] === max[2], hints);
  check("the page has 600 × 400", sameJson(await page.run("return [innerWidth, innerHeight]"), [600, 400]));
  // Shown by the page once its first frame is ready, not by the shell's deadline for a silent page.
  check(
    "the page itself showed the window",
    !page.output().includes("window shown before its page was ready"),
    page.output(),
  );

  // A left press on a drag region moves the window with the pointer.
  await page.run(
    "const bar = document.createElement('div'); bar.setAttribute('data-drag-region', ''); bar.id = 'bar';" +
      "bar.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:40px;z-index:99999';" +
      "document.body.appendChild(bar);",
  );
  const inner = await pageOrigin(page);
  const before = installerGeometry();
  x("xdotool", "mousemove", "--sync", String(inner.x + 300), String(inner.y + 20));
  x("xdotool", "mousedown", "1");
  await sleep(300);
  for (const step of [10, 20, 40, 60]) {
    x("xdotool", "mousemove", "--sync", String(inner.x + 300 + step), String(inner.y + 20 + step / 2));
    await sleep(50);
  }
  x("xdotool", "mouseup", "1");
  await sleep(300);
  const after = await waitFor("the window to move", () => {
    const moved = installerGeometry();
    return moved.X !== before.X && moved;
  });
  check("dragging the region moves the window", after.X - before.X === 60 && after.Y - before.Y === 30, {
    before,
    after,
  });
  await page.run("document.getElementById('bar').remove()");

  // The start-up script, before the page's first script, in every load.
  const platformSwitch = "return [window.os, typeof window.byOs === 'function' && window.byOs('win', 'mac-value')]";
  check("the page sees os and byOs", sameJson(await page.run(platformSwitch), ["mac", "mac-value"]));
  await page.refresh();
  await waitFor("the reloaded page", () => page.run("return document.readyState === 'complete'"));
  check("…also after a reload", sameJson(await page.run(platformSwitch), ["mac", "mac-value"]));
  // The stored pages come with a policy under which only our own scripts
  // run: a script put into the page, inline or through eval, does nothing.
  const injected = await page.run(
    "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true'; document.head.append(s);" +
      "let evaluated; try { evaluated = eval('1 + 1'); } catch (error) { evaluated = error.name; }" +
      "return [window.inlineRan === true, evaluated];",
  );
  check("an injected inline script and eval do not run", sameJson(injected, [false, "EvalError"]), injected);

  // Only the stored pages reach the shell. Each route to a page of another
  // origin is refused: the shell says so on its output, the server never
  // hears of it, and the window stays on the stored page with its bridge.
  // Routes the page's policy stops never reach the shell: the page reports
  // them as violations instead (naming the blocked address, or only its
  // origin when it is another one).
  const storedPage = await page.run("return location.href");
  await page.run("document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.blockedURI));");
  async function refusedRoute(name, path, trigger, refusal = "navigation") {
    const url = `${base}${path}`;
    const from = page.output().length;
    await page.run("window.violations = [];");
    await trigger(url);
    if (refusal === "policy")
      await waitFor(`the page's policy to refuse ${name}`, () =>
        page.run("return window.violations.some((blocked) => blocked !== '' && arguments[0].startsWith(blocked))", [
          url,
        ]),
      );
    else
      await waitFor(`the shell to refuse ${name}`, () =>
        page.output().slice(from).includes(`${refusal} refused: ${url}\n`),
      );
    const where = await page.run("return [location.href, !!window.__ipc]");
    check(`${name} is refused`, sameJson(where, [storedPage, true]) && !served.includes(path), { where, served });
  }
  // Pop-ups need a user's click: the driver's click is one, a script's is not.
  const clickedElement = (html) => async (url) => {
    await page.run(
      "const holder = document.createElement('div'); holder.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999';" +
        "holder.innerHTML = arguments[0]; holder.firstChild.id = 'route'; holder.firstChild.dataset.url = arguments[1];" +
        "document.body.append(holder);",
      [html.replaceAll("URL", url), url],
    );
    await page.click("#route");
    await page.run("document.getElementById('route').parentNode.remove()");
  };
  await refusedRoute("a location change", "/foreign/location", (url) =>
    page.run("location.href = arguments[0]", [url]),
  );
  await refusedRoute("a link", "/foreign/link", clickedElement('<a href="URL">a link</a>'));
  await refusedRoute(
    "a link with target=_blank",
    "/foreign/blank",
    clickedElement('<a href="URL" target="_blank">a link</a>'),
    "new window",
  );
  await refusedRoute(
    "a form post",
    "/foreign/form",
    (url) =>
      page.run(
        "const f = document.createElement('form'); f.method = 'post'; f.action = arguments[0]; document.body.append(f); f.submit();",
        [url],
      ),
    "policy",
  );
  await page.run(
    "addEventListener('click', (e) => { if (e.target.id === 'route' && e.target.localName === 'button') window.opened = window.open(e.target.dataset.url); }, true);",
  );
  await refusedRoute("window.open", "/foreign/open", clickedElement("<button>open</button>"), "new window");
  check("window.open gives the page no window", (await page.run("return window.opened")) === null);
  await refusedRoute(
    "a frame of another origin",
    "/foreign/frame",
    (url) =>
      page.run(
        "const f = document.createElement('iframe'); f.src = arguments[0]; f.id = 'foreign-frame'; document.body.append(f);",
        [url],
      ),
    "policy",
  );
  await page.run("document.getElementById('foreign-frame').remove()");
  await refusedRoute(
    "the page's own fetch of another server",
    "/foreign/fetch",
    (url) =>
      page.runAsync(
        "const done = arguments[1]; fetch(arguments[0], { method: 'POST', body: 'x' }).then(() => done('answered'), () => done('refused'))",
        [url],
      ),
    "policy",
  );
  check("one window still", visibleInstallerWindows().length === 1, visibleInstallerWindows());

  // A link dragged in from another application is refused by name: the view
  // neither follows it nor runs it, and the page never gets the drop.
  const dropMarker = join(home, "made-by-a-drop");
  const dropped = {
    "a dropped http link": `${base}/foreign/dropped`,
    "a dropped javascript: link": `javascript:window.dropRan=true;window.__ipc.post(JSON.stringify({cmd:'fs_mkdir',args:{path:'${dropMarker}'}}))`,
  };
  await page.run("window.dropSeen = false; addEventListener('drop', () => { window.dropSeen = true; }, true);");
  for (const [name, link] of Object.entries(dropped)) {
    const dragSource = spawn(join(root, process.env.BUILD_DIR ?? "build", "link_drag_source"), [link], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      await new Promise((ready, failed) => {
        dragSource.stdout.on("data", (chunk) => String(chunk).includes("ready") && ready());
        dragSource.on("exit", (code) => failed(new Error(`the drag source ended with ${code}`)));
      });
      const view = await pageOrigin(page);
      const from = page.output().length;
      x("xdotool", "mousemove", "--sync", "100", "50");
      x("xdotool", "mousedown", "1");
      for (let step = 1; step <= 12; step += 1) {
        const at = (start, end) => String(Math.round(start + ((end - start) * step) / 12));
        x("xdotool", "mousemove", "--sync", at(100, view.x + 300), at(50, view.y + 200));
        await sleep(50);
      }
      x("xdotool", "mouseup", "1");
      await waitFor(`the shell to refuse ${name}`, () => page.output().slice(from).includes(`drop refused: ${link}\n`));
      const after = await page.run("return [location.href, !!window.__ipc, window.dropSeen, window.dropRan === true]");
      check(
        `${name} is refused and runs nothing`,
        sameJson(after, [storedPage, true, false, false]) &&
          !existsSync(dropMarker) &&
          !served.includes("/foreign/dropped"),
        { after, served },
      );
    } finally {
      dragSource.kill();
    }
  }

  // A message from any frame but the main one is refused and runs nothing.
  const ourFolder = join(home, ".cache", "marlow-sonara-installer");
  mkdirSync(ourFolder, { recursive: true });
  const strangerFolder = join(ourFolder, "made-by-a-frame");
  const fromFrame = await page.runAsync(
    "const done = arguments[1]; const f = document.createElement('iframe'); document.body.append(f);" +
      "f.contentWindow.__ipcSend(JSON.stringify({ cmd: 'fs_mkdir', args: { path: arguments[0] } })).then((r) => done(JSON.parse(r)), (e) => done(String(e)));",
    [strangerFolder],
  );
  check(
    "a frame's message is refused",
    sameJson(
      fromFrame,
      failed("refused a message from a frame showing about:blank: only the installer's own page may call the shell"),
    ),
    fromFrame,
  );
  check("…and created nothing", !existsSync(strangerFolder));
  // The frame's code calling the main frame's own function is refused too.
  await page.switchToFrame(0);
  const throughParent = await page.runAsync(
    "const done = arguments[1]; parent.__ipcSend(JSON.stringify({ cmd: 'fs_mkdir', args: { path: arguments[0] } })).then((r) => done(JSON.parse(r)), (e) => done(String(e)));",
    [strangerFolder],
  );
  await page.switchToFrame(null);
  check(
    "a frame calling the page's own function is refused",
    sameJson(
      throughParent,
      failed("refused a message while the page holds another frame: only the installer's own page may call the shell"),
    ),
    throughParent,
  );
  check("…and created nothing", !existsSync(strangerFolder));
  await page.run("for (const frame of document.querySelectorAll('iframe')) frame.remove();");
  check(
    "the main frame's own call still runs",
    sameJson(await page.invoke("fs_mkdir", { path: strangerFolder }), { ok: null }) && existsSync(strangerFolder),
  );

  // Links meant for the browser go through the opener; nothing it is given
  // may read as one of the handler's options.
  const openerCases = [
    ["plugin:opener|open_url", { url: `${settings.official_website}/terms-and-conditions/?lang=-en` }, { ok: null }],
    [
      "plugin:opener|open_url",
      { url: "--version" },
      failed("refused to open --version: only pages of the product's sites are opened"),
    ],
  ];
  for (const [cmd, args, expected] of openerCases) {
    const answer = await page.invoke(cmd, args);
    check(`${cmd} ${JSON.stringify(args)}`, sameJson(answer, expected), answer);
  }
  const opened = existsSync(openerLog) ? readFileSync(openerLog, "utf8") : "";
  check(
    "the handler got the accepted targets only",
    opened === `${settings.official_website}/terms-and-conditions/?lang=-en\n`,
    opened,
  );

  // The bridge answers what the pages call, and a script in the page can do
  // no more than they do: everything else is refused before anything runs.
  check("the version through the shell", sameJson(await page.invoke("plugin:app|version"), { ok: "0.1.9" }));
  const marker = join(home, "made-by-a-script");
  const secret = join(home, "secret.txt");
  writeFileSync(secret, "not for the network\n");
  const refusedCalls = [
    ["plugin:process|run", { program: "sh", args: ["-c", `touch '${marker}'`] }],
    ["plugin:upload|upload", { url: `${base}/upload`, filePath: secret, headers: {} }],
    ["plugin:upload|download", { url: `${base}/payload`, filePath: marker, headers: {} }],
    ["plugin:opener|open_path", { path: secret }],
    ["get_env", { name: "HOME" }],
    ["fs_exists", { path: secret }],
    ["get_app_machine_code", {}],
    ["get_en", { name: "HOME" }],
    ["plugin:app|name", {}],
    ["plugin:clipboard|write_text", { text: "x" }],
    ["plugin:dialog|message", { message: "x" }],
    ["plugin:event|emit", { event: "close-requested" }],
    ["plugin:window|set_size", {}],
    ["plugin:window|inner_size", {}],
  ];
  for (const [cmd, args] of refusedCalls) {
    const answer = await page.invoke(cmd, args);
    check(`${cmd} is refused`, sameJson(answer, failed(`${cmd} not allowed on window "main"`)), answer);
  }
  mkdirSync(join(home, "kept"));
  for (const dir of [home, join(home, "kept"), `${ourFolder}/..`]) {
    const answer = await page.invoke("fs_remove", { dir });
    check(
      `fs_remove ${dir} is refused`,
      sameJson(answer, failed(`refused: ${dir} is not inside the installer's download folder ${ourFolder}`)),
      answer,
    );
  }
  check(
    "…and none of them ran",
    !existsSync(marker) &&
      existsSync(join(home, "kept")) &&
      existsSync(secret) &&
      !served.some((url) => ["/upload", "/payload"].includes(url)),
    served,
  );
  mkdirSync(join(ourFolder, "partial"), { recursive: true });
  check(
    "fs_remove of the download folder runs",
    sameJson(await page.invoke("fs_remove", { dir: ourFolder }), { ok: null }) && !existsSync(ourFolder),
  );

  // Calls granted by name whose arguments reach past their scope: each is
  // refused, and nothing is touched, fetched, opened or started.
  // The release trusted as the page trusts it, so only the scopes refuse.
  const trusted = await page.invoke("trust_release", {
    description: readFileSync(join(release.served, "latest-mac.yml"), "utf8"),
    signature: readFileSync(join(release.served, "latest-mac.yml.minisig"), "utf8"),
  });
  check("the release is trusted", trusted.ok !== undefined, trusted);
  const bashrc = join(home, ".bashrc");
  writeFileSync(bashrc, "keep me\n");
  mkdirSync(join(home, "Documents"), { recursive: true });
  writeFileSync(join(home, "Documents", "thesis.odt"), "keep me\n");
  mkdirSync(ourFolder, { recursive: true });
  symlinkSync(home, join(ourFolder, "to-home"));
  const fifo = join(ourFolder, "pipe");
  execFileSync("mkfifo", [fifo]);
  const packageUrl = `http://127.0.0.1:${ports.update}/sonara-update-mac/${release.packageName}`;
  const download = (url, filePath, extra = {}) => ({
    url,
    filePath,
    headers: {},
    onProgress: { __channel__: 1 },
    ...extra,
  });
  const inFolder = join(ourFolder, "installer.zip");
  const outside = (path) => `refused: ${path} is not inside the installer's download folder ${ourFolder}`;
  const notOurs = (url) => `refused: ${url} is not on a server of the build settings`;
  const notOpened = (url) => `refused to open ${url}: only pages of the product's sites are opened`;
  const notInstalled = (path) => `refused to open ${path}: only the application installed in this run may be opened`;
  const outOfScope = [
    ["download", download(packageUrl, bashrc), outside(bashrc)],
    [
      "download",
      download(packageUrl, `${ourFolder}/to-home/.bashrc`),
      `refused: ${ourFolder}/to-home/.bashrc leads through the link ${ourFolder}/to-home`,
    ],
    [
      "download",
      download(`http://127.0.0.1:${ports.feedback}/sonara-update-mac/${release.packageName}`, inFolder),
      `refused: the package URL http://127.0.0.1:${ports.feedback}/sonara-update-mac/${release.packageName} is not the signed release's ${release.packageName} on an update server`,
    ],
    [
      "download",
      download(`${base}/collect/${release.packageName}`, inFolder),
      `refused: the package URL ${base}/collect/${release.packageName} is not the signed release's ${release.packageName} on an update server`,
    ],
    [
      "download",
      download(packageUrl, inFolder, { body: "page data" }),
      "refused: the download of a package sends no body",
    ],
    ["fs_remove", { dir: `${ourFolder}/to-home/` }, `refused: ${ourFolder}/to-home/ is a link`],
    [
      "fs_remove",
      { dir: `${ourFolder}/to-home/Documents` },
      `refused: ${ourFolder}/to-home/Documents leads through the link ${ourFolder}/to-home`,
    ],
    ["fs_remove", { dir: `${ourFolder}/to-home/../home/Documents` }, outside(`${ourFolder}/to-home/../home/Documents`)],
    [
      "fs_mkdir",
      { path: join(home, ".config", "autostart"), recursive: true },
      outside(join(home, ".config", "autostart")),
    ],
    ["verify_file", { filepath: "/dev/zero", sha512: release.sha512 }, outside("/dev/zero")],
    ["verify_file", { filepath: fifo, sha512: release.sha512 }, `refused: ${fifo} is not a plain file`],
    ["plugin:http|fetch", { url: "http://127.0.0.1:631/", headers: {} }, notOurs("http://127.0.0.1:631/")],
    [
      "plugin:http|fetch",
      { url: "http://169.254.169.254/latest/meta-data/", headers: {} },
      notOurs("http://169.254.169.254/latest/meta-data/"),
    ],
    [
      "plugin:http|fetch",
      { url: `${base}/hello`, method: "PUT", headers: {} },
      'refused: the HTTP method "PUT" is not one the page uses',
    ],
    [
      "plugin:http|fetch",
      { url: `${base}/hello`, headers: {}, proxy: { all: `${base}/proxy` } },
      `refused: the proxy ${base}/proxy is not the system's`,
    ],
    [
      "plugin:http|fetch",
      { url: `${base}/hello`, headers: { "Content-Length": "2" }, method: "POST", body: "abcdef" },
      'the HTTP header "Content-Length" is the client\'s own and cannot be given',
      "refused",
    ],
    [
      "plugin:http|fetch",
      { url: `${base}/hello`, headers: { "X-Tag": "a\vb" } },
      'invalid value for HTTP header "X-Tag"',
      "refused",
    ],
    ["plugin:opener|open_url", { url: "file:///etc/passwd" }, notOpened("file:///etc/passwd")],
    ["plugin:opener|open_url", { url: "smb://server/share" }, notOpened("smb://server/share")],
    ["mac_open_app", { path: "/bin/sh", lang: "en" }, notInstalled("/bin/sh")],
    [
      "mac_open_app",
      { path: "/Applications/Marlow Sonara.app", lang: "en" },
      notInstalled("/Applications/Marlow Sonara.app"),
    ],
  ];
  const servedBefore = served.length;
  for (const [cmd, args, text, kind] of outOfScope) {
    const answer = await page.invoke(cmd, args);
    check(`${cmd} ${JSON.stringify(args)} is refused`, sameJson(answer, failed(text, kind)), answer);
  }
  // The download folder itself a link: followed by no call.
  rmSync(ourFolder, { recursive: true, force: true });
  symlinkSync(home, ourFolder);
  for (const [cmd, args] of [
    ["fs_remove", { dir: ourFolder }],
    ["fs_mkdir", { path: join(ourFolder, "new"), recursive: true }],
    ["download", download(packageUrl, join(ourFolder, ".bashrc"))],
  ]) {
    const answer = await page.invoke(cmd, args);
    check(
      `${cmd} through a download folder that is a link is refused`,
      sameJson(answer, failed(`refused: the download folder ${ourFolder} is a link`)),
      answer,
    );
  }
  const packageRequests = (await updateServer.requests()).filter((request) => request.path.endsWith(".zip"));
  // The page's own failure reports may reach this server meanwhile; nothing else may.
  const reached = served
    .slice(servedBefore)
    .filter((url) => !url.startsWith("/parse/error/") && !url.startsWith("/feedback/"));
  check(
    "…and nothing was touched, fetched, opened or started",
    readFileSync(bashrc, "utf8") === "keep me\n" &&
      readFileSync(join(home, "Documents", "thesis.odt"), "utf8") === "keep me\n" &&
      !existsSync(join(home, ".config")) &&
      !existsSync(join(home, "new")) &&
      lstatSync(ourFolder).isSymbolicLink() &&
      packageRequests.length === 0 &&
      reached.length === 0 &&
      readFileSync(openerLog, "utf8") === `${settings.official_website}/terms-and-conditions/?lang=-en\n`,
    { packageRequests, reached, opened: readFileSync(openerLog, "utf8") },
  );
  rmSync(ourFolder, { force: true });

  // The HTTP client: scope, errors, a real request.
  const ftp = await page.invoke("plugin:http|fetch", { url: "ftp://127.0.0.1/file", method: "GET", headers: {} });
  check(
    "an ftp URL is refused",
    sameJson(ftp, failed("refused: ftp://127.0.0.1/file is not on a server of the build settings")),
    ftp,
  );
  // The analytics backup's origin, where nothing listens in this suite.
  const unreachableUrl = `http://127.0.0.1:${ports.backup}/a/path`;
  const unreachable = await page.invoke("plugin:http|fetch", { url: unreachableUrl, headers: {} });
  check(
    "a server of the settings with a path is allowed, and a failed send says so",
    sameJson(unreachable, failed(`error sending request for url (${unreachableUrl})`, "notSent")),
    unreachable,
  );
  const echoed = await page.invoke("plugin:http|fetch", {
    url: `${base}/redirect`,
    method: "POST",
    headers: { "X-Test": "yes" },
    body: "there",
  });
  check(
    "a request through the shell's client",
    echoed.ok?.status === 200 &&
      echoed.ok.statusText === "Fine Thanks" &&
      echoed.ok.url === `${base}/hello` &&
      echoed.ok.headers["x-echo-header"] === "yes" &&
      echoed.ok.headers["content-type"] === "text/plain",
    echoed,
  );

  // A close request goes to the page, which may keep the window.
  await page.run("window.__ipc.listeners.set('close-requested', new Set([() => { window.closeSeen = true; }]))");
  check("close answers", sameJson(await page.invoke("plugin:window|close"), { ok: null }));
  await waitFor("the close request in the page", () => page.run("return window.closeSeen === true"));
  check("a close request the page handles leaves the window", visibleInstallerWindows().length === 1);

  // A second launch re-presents the running window and ends with 0.
  await page.invoke("plugin:window|hide");
  await waitFor("the window to hide", () => visibleInstallerWindows().length === 0);
  const second = spawnSync(app, [], { env: appEnv, timeout: 20000, encoding: "utf8" });
  check("a second launch ends with status 0", second.status === 0, {
    status: second.status,
    signal: second.signal,
    stderr: second.stderr,
  });
  await waitFor("the window to come back", () => visibleInstallerWindows().length === 1);
  check("the running window is shown again", visibleInstallerWindows().length === 1);

  // Local storage outlives the process.
  await page.run("localStorage.setItem('lang', 'ja')");
  await page.invoke("plugin:window|destroy").catch(() => {});
  await waitFor("the window to go", () => visibleInstallerWindows().length === 0);
  await page.close();
  page = await newSession();
  check("local storage persists across runs", (await page.run("return localStorage.getItem('lang')")) === "ja");
  await page.invoke("plugin:window|destroy").catch(() => {});
  await page.close();

  // A page that has said nothing by the deadline still gets its window.
  page = await newSession(app, { INSTALLER_SHOW_DEADLINE_MS: "1" });
  try {
    await waitFor("the shell's word on the deadline", () =>
      page.output().includes("no word from the page within 1 ms"),
    );
    check(
      "a page silent past the show deadline gets its window all the same",
      visibleInstallerWindows().length === 1,
      page.output(),
    );
  } finally {
    await page.close();
  }

  // The page closes the window (close request, its Quit dialog, destroy)
  // while requests it started are still being answered: the process ends
  // with status 0 and no crash report. The driver hides the exit status, so
  // a wrapper keeps it (and a fresh profile, so the page speaks English).
  const ending = mkdtempSync(join(tmpdir(), "shell-e2e-ending-"));
  try {
    const wrapper = join(ending, "installer");
    writeFileSync(
      wrapper,
      `#!/bin/sh\nHOME='${ending}' '${app}' "$@" > '${ending}/stdout' 2>&1\necho $? > '${ending}/status'\n`,
      { mode: 0o755 },
    );
    page = await newSession(wrapper);
    await page.invoke("plugin:window|close");
    await waitFor("the Quit dialog", () =>
      page.run(
        "return !!document.evaluate(\"//button[normalize-space()='Quit']\", document, null, 9, null).singleNodeValue",
      ),
    );
    await page
      .run(
        "for (let ms = 0; ms < 800; ms += 10) window.__ipc.post(JSON.stringify({ cmd: 'plugin:http|fetch', args: { url: arguments[0] + ms, headers: {} } }));" +
          "const quit = document.evaluate(\"//button[normalize-space()='Quit']\", document, null, 9, null).singleNodeValue;" +
          "setTimeout(() => quit.click(), 100);",
        [`${base}/slow?ms=`],
      )
      .catch(() => {}); // the window may go before the driver hears back
    const status = await waitFor(
      "the installer to end",
      () => existsSync(join(ending, "status")) && readFileSync(join(ending, "status"), "utf8").trim(),
    );
    const output = readFileSync(join(ending, "stdout"), "utf8");
    check(
      "closing with requests in flight ends with status 0 and no crash report",
      status === "0" && !output.includes("panic hook"),
      { status, output },
    );
  } finally {
    await page.close();
    rmSync(ending, { recursive: true, force: true });
  }

  // Without its web-process part the bridge could answer nothing: a copy of
  // the bundle whose module is junk stops with the fatal message.
  const junkCopy = mkdtempSync(join(tmpdir(), "shell-e2e-junk-module-"));
  try {
    const bundle = join(junkCopy, "Marlow Sonara Installer.app");
    execFileSync("cp", ["-a", dirname(dirname(dirname(app))), bundle]);
    const moduleFolder = join(bundle, "Contents/Frameworks/web-process");
    for (const name of readdirSync(moduleFolder)) writeFileSync(join(moduleFolder, name), "not a module\n");
    const run = spawnSync(join(bundle, "Contents/MacOS/Marlow Sonara Installer"), [], {
      env: { ...appEnv, HOME: junkCopy, INSTALLER_AUTOMATION: "" },
      timeout: 120000,
      encoding: "utf8",
    });
    const said = `${run.stdout}${run.stderr}`;
    check(
      "a junk web-process module stops the installer with the fatal message",
      run.status !== 0 &&
        run.signal !== "SIGTERM" &&
        said.includes("the web-process part of the bridge is missing from"),
      { status: run.status, signal: run.signal, said },
    );
  } finally {
    rmSync(junkCopy, { recursive: true, force: true });
  }
} catch (error) {
  check("the run completed", false, String(error));
} finally {
  await page?.close();
  server.close();
  await updateServer?.stop();
  rmSync(home, { recursive: true, force: true });
  rmSync(release.root, { recursive: true, force: true });
}

console.log(failures.length === 0 ? "shell e2e: all passed" : `shell e2e: ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
