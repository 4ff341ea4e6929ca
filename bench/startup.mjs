// Start-up of the installer's window, each figure against WebKitGTK's
// MiniBrowser in the same run:
// - launch to welcome painted: from starting the program to the screen
//   showing its window as it looks once settled (the welcome page with its
//   pictures), against MiniBrowser showing a minimal static page (one
//   picture, one button);
// - window mapped to painted, and blank window: from the X server mapping
//   the window, and from the window's first pixels on screen, to that look
//   (the installer shows its window only once its page is ready to be
//   drawn), beside the same static page in MiniBrowser, which shows its
//   window at once;
// - cold start to first paint and idle memory: both programs showing the
//   same built page, first contentful paint and the PSS of all the
//   program's processes (UI, web, network) once the page has settled.
// What the screen shows is read off the X server by paint_watch; the first
// contentful paint comes from a beacon in every page that reports it on the
// wall clock to this script. Each program starts on a fresh profile. The
// installer under test is a build of the current sources whose stored pages
// carry the beacon (build/bench-startup).
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { createInterface } from "node:readline";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] ?? 5);
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const builtPage = join(root, "web/dist");
const benchBuild = join(root, process.env.BUILD_DIR ?? "build", "bench-startup");
const installer = join(benchBuild, "Marlow Sonara Installer.app/Contents/MacOS/Marlow Sonara Installer");
const settleMs = 3000;
for (const needed of [miniBrowser, join(builtPage, "index.html")]) {
  if (!existsSync(needed)) throw new Error(`missing ${needed} (run make build first)`);
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// --- the beacon server, and the page for MiniBrowser --------------------------

let beaconWaiter = null;
const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};
const pageDir = mkdtempSync(join(tmpdir(), "startup-bench-page-"));
const server = createServer((request, response) => {
  if (request.method === "OPTIONS") {
    response.writeHead(204, { "access-control-allow-origin": "*", "access-control-allow-methods": "POST" });
    return response.end();
  }
  if (request.url === "/beacon") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      response.writeHead(204, { "access-control-allow-origin": "*" }).end();
      beaconWaiter?.(JSON.parse(body));
    });
    return;
  }
  const path = join(pageDir, decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (!path.startsWith(pageDir) || !existsSync(path) || !statSync(path).isFile()) return response.writeHead(404).end();
  response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  response.end(readFileSync(path));
});
// The installer's pages may connect only to the servers of its settings: the
// beacon listens where the loopback settings put the feedback server (this
// runs in a network namespace of its own, see startup.sh).
const benchSettings = join(root, "config/loopback.json");
const origin = new URL(JSON.parse(readFileSync(benchSettings, "utf8")).feedback_server).origin;
await new Promise((done) => server.listen(Number(new URL(origin).port), "127.0.0.1", done));

// The first contentful paint, in a script file: the installer's pages run no
// inline script.
const beaconScript = `
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.name !== "first-contentful-paint") continue;
    const at = performance.timeOrigin + entry.startTime;
    fetch("${origin}/beacon", { method: "POST", body: JSON.stringify({ name: "fcp", at }) });
  }
}).observe({ type: "paint", buffered: true });
`;
const beacon = `<script src="beacon.js"></script>`;
// What our shell puts in front of every page, for MiniBrowser, which has no
// native side: the platform switch and a bridge whose calls all fail.
const shellStandIn = `<script>
window.os = "mac"; window.byOs = function byOs(win, mac) { return mac; };
window.__ipc = { post: () => Promise.resolve('{"err":{"kind":"plain","text":"no native side"}}'), channels: new Map(), listeners: new Map(),
  deliver() {}, emit() { return false; } };
</script>`;

cpSync(builtPage, pageDir, { recursive: true });
writeFileSync(join(pageDir, "beacon.js"), beaconScript);
// The floor: what a window with one picture and one button costs the engine.
const staticIcon = readdirSync(join(builtPage, "assets")).find((name) => /^icon.*\.png$/.test(name));
if (!staticIcon) throw new Error("no icon picture in the built page");
writeFileSync(
  join(pageDir, "static.html"),
  `<!doctype html><html><head><meta charset="UTF-8"><title>Installer</title>${beacon}</head>` +
    `<body><img src="assets/${staticIcon}" width="80" height="80" alt=""><button>Install</button></body></html>`,
);
const index = readFileSync(join(builtPage, "index.html"), "utf8");
writeFileSync(join(pageDir, "index.html"), index.replace("<head>", `<head>${beacon}`));

// --- the installer with the beacon in its stored pages -------------------------

const storedPageDir = join(benchBuild, "page");
rmSync(storedPageDir, { recursive: true, force: true });
cpSync(pageDir, storedPageDir, { recursive: true });
writeFileSync(join(pageDir, "index.html"), index.replace("<head>", `<head>${shellStandIn}${beacon}`));
console.log("building the installer with the beacon page (build/bench-startup)…");
execFileSync(
  "cmake",
  [
    "-S",
    root,
    "-B",
    benchBuild,
    "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
    `-DINSTALLER_CONFIG=${benchSettings}`,
    `-DINSTALLER_PAGE_DIR=${storedPageDir}`,
  ],
  { stdio: "ignore" },
);
execFileSync("cmake", ["--build", benchBuild, "--target", "installer", "paint_watch", "-j", "2"], { stdio: "ignore" });

// --- measuring -------------------------------------------------------------

function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

// What the screen showed of each new window, in the order they were mapped.
const looks = [];
let lookWaiter = null;
const watcher = spawn(join(benchBuild, "paint_watch"), [], { stdio: ["ignore", "pipe", "inherit"] });
const watching = new Promise((ready, fail) => {
  watcher.once("exit", (code) => fail(new Error(`paint_watch ended (status ${code})`)));
  // Whole lines: a report may be split between two reads of the pipe.
  createInterface({ input: watcher.stdout }).on("line", (line) => {
    if (line === "ready") return ready();
    looks.push(JSON.parse(line));
    lookWaiter?.();
  });
});
await watching;

// Starts the program and waits for what `wanted` names: "fcp" from the
// beacon, "look" from the screen; `settle` also measures idle memory once
// the page has settled.
async function measure(binary, args, wanted, { settle = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), "startup-bench-home-"));
  const env = { ...process.env, HOME: home };
  for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "INSTALLER_AUTOMATION"]) delete env[name];
  const reports = {};
  const started = Date.now();
  const ownLook = () => looks.find((look) => look.mapped >= started);
  const arrived = new Promise((done, fail) => {
    const check = () => {
      if (wanted.includes("look") && ownLook()) reports.look ??= ownLook();
      if (wanted.every((want) => want in reports)) done();
    };
    beaconWaiter = ({ name, at }) => {
      reports[name] ??= at;
      check();
    };
    lookWaiter = check;
    setTimeout(() => fail(new Error(`${binary}: no ${wanted.join(" and ")} within 60 s`)), 60000);
  });
  const program = spawn(binary, args, { env, detached: true, stdio: "ignore" });
  try {
    await arrived;
    const result = {};
    if (reports.fcp) result.fcp = reports.fcp - started;
    if (reports.look) {
      const { mapped, appeared, painted } = reports.look;
      if (!appeared || !painted) throw new Error(`${binary}: its window never showed on screen`);
      Object.assign(result, { mapped: mapped - started, appeared: appeared - started, painted: painted - started });
    }
    if (settle) {
      await sleep(settleMs);
      result.pssKiB = pssKiB(processTree(program.pid));
    }
    return result;
  } finally {
    beaconWaiter = null;
    lookWaiter = null;
    try {
      process.kill(-program.pid, "SIGKILL");
    } catch {
      // ended
    }
    await sleep(500);
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ours = [];
const sameBuiltPage = [];
const staticPage = [];
try {
  for (let run = 0; run < runs; run++) {
    ours.push(await measure(installer, [], ["fcp", "look"], { settle: true }));
    sameBuiltPage.push(await measure(miniBrowser, [`${origin}/index.html`], ["fcp"], { settle: true }));
    staticPage.push(await measure(miniBrowser, [`${origin}/static.html`], ["look"]));
  }
} finally {
  watcher.kill();
  server.close();
  rmSync(pageDir, { recursive: true, force: true });
}

const of = (results, pick) => median(results.map(pick));
const ms = (value) => `${value.toFixed(0)} ms`;
const both = (pick) => [of(ours, pick), of(staticPage, pick)];
const welcome = both((r) => r.painted);
const mappedToPainted = both((r) => r.painted - r.mapped);
const blank = both((r) => r.painted - r.appeared);
const start = [of(ours, (r) => r.fcp), of(sameBuiltPage, (r) => r.fcp)];
const pss = [of(ours, (r) => r.pssKiB), of(sameBuiltPage, (r) => r.pssKiB)];
console.log(`runs: ${runs} of each, medians`);
console.log(
  `window mapped after launch: installer ${ms(of(ours, (r) => r.mapped))}, MiniBrowser with the static page ${ms(of(staticPage, (r) => r.mapped))}`,
);
console.log(
  `launch to welcome painted: installer ${ms(welcome[0])}, static page ${ms(welcome[1])}, ratio ${(welcome[0] / welcome[1]).toFixed(2)}`,
);
console.log(
  `window mapped to painted: installer ${ms(mappedToPainted[0])} (${(mappedToPainted[0] / 1000).toFixed(3)} s), static page ${ms(mappedToPainted[1])}`,
);
console.log(
  `each run, mapped to painted: installer ${ours.map((r) => ms(r.painted - r.mapped)).join(", ")}; static page ${staticPage.map((r) => ms(r.painted - r.mapped)).join(", ")}`,
);
console.log(`blank window: installer ${ms(blank[0])} (${(blank[0] / 1000).toFixed(3)} s), static page ${ms(blank[1])}`);
console.log(
  `cold start to first paint: installer ${ms(start[0])}, MiniBrowser ${ms(start[1])}, ratio ${(start[0] / start[1]).toFixed(2)}`,
);
console.log(
  `idle PSS, all processes:   installer ${(pss[0] / 1024).toFixed(1)} MiB, MiniBrowser ${(pss[1] / 1024).toFixed(1)} MiB, ratio ${(pss[0] / pss[1]).toFixed(2)}`,
);
