// Both programs show the same built page with one extra script in front of
// it: a beacon that reports the page's first contentful paint (as a time on
// the wall clock) to this script. Cold start to first paint runs from the
// moment the program is started, each on a fresh profile. Idle memory is
// the PSS of all the program's processes (UI, web, network) once the page
// has settled. The installer under test is a build of the current sources
// whose stored pages carry the beacon (build/bench-startup).
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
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

let paintWaiter = null;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };
const pageDir = mkdtempSync(join(tmpdir(), "startup-bench-page-"));
const server = createServer((request, response) => {
  if (request.method === "OPTIONS") {
    response.writeHead(204, { "access-control-allow-origin": "*", "access-control-allow-methods": "POST" });
    return response.end();
  }
  if (request.url === "/painted") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      response.writeHead(204, { "access-control-allow-origin": "*" }).end();
      paintWaiter?.(Number(body));
    });
    return;
  }
  const path = join(pageDir, decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (!path.startsWith(pageDir) || !existsSync(path) || !statSync(path).isFile()) return response.writeHead(404).end();
  response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  response.end(readFileSync(path));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

const beacon = `<script>
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.name === "first-contentful-paint") {
      fetch("${origin}/painted", { method: "POST", body: String(performance.timeOrigin + entry.startTime) });
    }
  }
}).observe({ type: "paint", buffered: true });
</script>`;
// What our shell puts in front of every page, for MiniBrowser, which has no
// native side: the platform switch and a bridge whose calls all fail.
const shellStandIn = `<script>
window.os = "mac"; window.byOs = function byOs(win, mac) { return mac; };
window.__ipc = { post: () => Promise.resolve('{"err":"no native side"}'), channels: new Map(), listeners: new Map(),
  deliver() {}, emit() { return false; } };
</script>`;

cpSync(builtPage, pageDir, { recursive: true });
const index = readFileSync(join(builtPage, "index.html"), "utf8");
writeFileSync(join(pageDir, "index.html"), index.replace("<head>", `<head>${beacon}`));

// --- the installer with the beacon in its stored pages -------------------------

const storedPageDir = join(benchBuild, "page");
rmSync(storedPageDir, { recursive: true, force: true });
cpSync(pageDir, storedPageDir, { recursive: true });
writeFileSync(join(pageDir, "index.html"), index.replace("<head>", `<head>${shellStandIn}${beacon}`));
console.log("building the installer with the beacon page (build/bench-startup)…");
execFileSync("cmake", ["-S", root, "-B", benchBuild, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DINSTALLER_PAGE_DIR=${storedPageDir}`], { stdio: "ignore" });
execFileSync("cmake", ["--build", benchBuild, "--target", "installer", "-j", "2"], { stdio: "ignore" });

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

async function measure(binary, args) {
  const home = mkdtempSync(join(tmpdir(), "startup-bench-home-"));
  const env = { ...process.env, HOME: home };
  for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "INSTALLER_AUTOMATION"]) delete env[name];
  const painted = new Promise((done, fail) => {
    paintWaiter = done;
    setTimeout(() => fail(new Error(`${binary}: no first paint within 60 s`)), 60000);
  });
  const started = Date.now();
  const program = spawn(binary, args, { env, detached: true, stdio: "ignore" });
  try {
    const paintedAt = await painted;
    await sleep(settleMs);
    return { startMs: paintedAt - started, pssKiB: pssKiB(processTree(program.pid)) };
  } finally {
    paintWaiter = null;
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
const theirs = [];
try {
  for (let run = 0; run < runs; run++) {
    ours.push(await measure(installer, []));
    theirs.push(await measure(miniBrowser, [`${origin}/index.html`]));
  }
} finally {
  server.close();
  rmSync(pageDir, { recursive: true, force: true });
}

const start = [median(ours.map((r) => r.startMs)), median(theirs.map((r) => r.startMs))];
const pss = [median(ours.map((r) => r.pssKiB)), median(theirs.map((r) => r.pssKiB))];
console.log(`runs: ${runs} of each, medians`);
console.log(`cold start to first paint: installer ${start[0].toFixed(0)} ms, MiniBrowser ${start[1].toFixed(0)} ms, ratio ${(start[0] / start[1]).toFixed(2)} (goal <= 1.10)`);
console.log(`idle PSS, all processes:   installer ${(pss[0] / 1024).toFixed(1)} MiB, MiniBrowser ${(pss[1] / 1024).toFixed(1)} MiB, ratio ${(pss[0] / pss[1]).toFixed(2)} (goal <= 1.10)`);
