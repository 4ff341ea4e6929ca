// A small W3C WebDriver client for WebKitGTK's driver (WebKitWebDriver): starts
// the driver, opens a session on the installer executable, and offers the few
// commands the end-to-end tests and the demo need.
import { spawn, spawnSync } from "node:child_process";
import { freePort } from "../../servers/free-port.mjs";
import { captureWindowOfGroup } from "./window-capture.mjs";

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class WebDriverSession {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  /** Starts the driver and the installer (`binary`) under it, with `env` added. */
  static async start({ binary, args = [], env = {} }) {
    const port = await freePort();
    // Its own process group: the installer it starts, and the installer's web
    // processes, end with it even when a test fails half way.
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, ...env, INSTALLER_AUTOMATION: "1" },
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    // The installer's own console lines come through the driver: keep them for the tests.
    let output = "";
    for (const stream of [driver.stdout, driver.stderr]) {
      stream.on("data", (chunk) => {
        output += chunk;
        process.stdout.write(chunk);
      });
    }
    const base = `http://127.0.0.1:${port}`;
    for (let attempt = 0; ; attempt += 1) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (error) {
        if (attempt > 100) throw new Error(`WebKitWebDriver did not start: ${error}`, { cause: error });
        await sleep(100);
      }
    }
    let created;
    try {
      created = await request(base, "POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
      });
    } catch (error) {
      await endProcessGroup(driver);
      throw error;
    }
    const session = new WebDriverSession(base, created.sessionId, driver);
    session.output = () => output;
    return session;
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs a script in the page; `args` are passed as `arguments`. */
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** Runs an async script: the page calls `arguments[arguments.length - 1](value)`. */
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  /** Scripts from here on run in the child frame at `index` of the current frame; null goes back to the top. */
  switchToFrame(index) {
    return this.command("POST", "/frame", { id: index });
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  refresh() {
    return this.command("POST", "/refresh", {});
  }

  /** Finds an element by CSS selector, or by XPath when the locator starts with "/". */
  async find(locator) {
    const using = locator.startsWith("/") ? "xpath" : "css selector";
    const found = await this.command("POST", "/element", { using, value: locator });
    return found[ELEMENT_KEY];
  }

  async click(css) {
    const element = await this.waitFor(css);
    await this.command("POST", `/element/${element}/click`, {});
  }

  async text(css) {
    const element = await this.waitFor(css);
    return this.command("GET", `/element/${element}/text`);
  }

  /** Waits until `css` matches an element (and `predicate(text)` holds, when given). */
  async waitFor(css, { timeout = 30000, predicate } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      try {
        const element = await this.find(css);
        if (!predicate) return element;
        const text = await this.command("GET", `/element/${element}/text`);
        if (predicate(text)) return element;
      } catch {
        // not there yet
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${css}`);
      await sleep(200);
    }
  }

  /**
   * True while the installer this session started is alive (one that has
   * ended but is not yet reaped does not count). Installers of other sessions
   * or namespaces on the machine do not count either.
   */
  installerRunning() {
    const found = spawnSync("pgrep", ["--runstates", "R,S,D,T", "-P", String(this.driver.pid)]);
    return found.status === 0;
  }

  /** PNG bytes of the installer's window as the screen shows it. */
  async screenshot() {
    return captureWindowOfGroup(this.driver.pid);
  }

  async close() {
    try {
      await this.command("DELETE", "");
    } catch {
      // the installer may already have ended the session by closing its window
    }
    // Deleting the session closes the installer: let it end by itself (and
    // write what it keeps, such as local storage) before anything is signalled.
    const deadline = Date.now() + 10000;
    while (othersInGroup(this.driver.pid) && Date.now() < deadline) await sleep(100);
    await endProcessGroup(this.driver);
  }
}

function othersInGroup(leader) {
  const found = spawnSync("pgrep", ["--runstates", "R,S,D,T", "-g", String(leader)], { encoding: "utf8" });
  return found.stdout.split("\n").some((pid) => pid && Number(pid) !== leader);
}

/** Ends the driver and everything it started; a process that ignores SIGTERM gets SIGKILL. */
async function endProcessGroup(child) {
  const signalGroup = (signal) => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // the group is gone already
    }
  };
  const ended =
    child.exitCode !== null || child.signalCode !== null
      ? Promise.resolve()
      : new Promise((r) => child.once("exit", r));
  signalGroup("SIGTERM");
  const timer = setTimeout(() => signalGroup("SIGKILL"), 3000);
  await ended;
  clearTimeout(timer);
  // A straggler of the group may still hold the driver's output pipes open.
  signalGroup("SIGKILL");
  child.stdout.destroy();
  child.stderr.destroy();
}

async function request(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    signal: AbortSignal.timeout(120000),
    method,
    headers: body ? { "content-type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const payload = await response.json();
  if (!response.ok) {
    const { error, message } = payload.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error ?? response.status} ${message ?? ""}`);
  }
  return payload.value;
}
