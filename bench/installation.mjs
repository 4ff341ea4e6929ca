// The whole installation in the real window (Install pressed → finished page)
// against the same work done by hand: `curl -o`, `openssl dgst -sha512` and
// `7z x` of the same package from the same server, back to back. The download
// step inside it (the progress page saying "Downloading..." until it says
// "Verifying file integrity...") is set against that `curl -o` alone.
//
// The package comes from the sendfile server of the download benchmark
// (download_bench serve), the release description from the release server. A
// user's update server is another machine; the release server's reads and
// copies took a third to a half of one of this machine's two cores from both
// the window and curl, and unevenly.
//
// Runs inside the private namespaces that bench/installation.sh sets up: its
// own loopback, a fresh tmpfs at "/Applications" for every run, WORK on a tmpfs.
// usage: node bench/installation.mjs MEGABYTES ROUNDS WORK
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  button,
  freshApplications,
  launch,
  newProfile,
  newRelease,
  startReleaseServer,
  textOnPage,
  unmount,
} from "../tests/e2e/lib/installer.mjs";
import { startUntilReady, stop, stopAll } from "../tests/e2e/lib/processes.mjs";
import { signDescription } from "../tests/e2e/lib/release.mjs";

const [megabytes, rounds, work] = process.argv.slice(2);
if (!work) {
  console.error("usage: node bench/installation.mjs MEGABYTES ROUNDS WORK");
  process.exit(2);
}
process.env.TMPDIR = work;
const archiver = join(import.meta.dirname, "../build/loopback/Marlow Sonara Installer.app/Contents/MacOS/7z");
const packageServer = join(import.meta.dirname, "../build/download_bench");
const installedBundle = "/Applications/Marlow Sonara.app";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seconds = (ms) => (ms / 1000).toFixed(3);

// Notes, in the page's own clock, when Install is pressed and when each text
// first shows; the observer does no more than a text search per batch.
const MARK_PAGE = `
  const marks = (window.__benchMarks = {});
  const note = (name) => { if (!(name in marks)) marks[name] = performance.now(); };
  document.addEventListener("click", (event) => {
    const pressed = event.target instanceof Element ? event.target.closest("button") : null;
    if (pressed && pressed.textContent.trim() === "Install") note("install");
  }, true);
  new MutationObserver(() => {
    const text = document.body.textContent;
    if (text.includes("Downloading...")) note("download");
    if (text.includes("Verifying file integrity...")) note("verify");
    if (text.includes("Installing...")) note("unpack");
    if (text.includes("Cleaning up...")) note("clean");
    if (text.includes("Installation complete!")) note("finished");
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
`;

async function installInWindow(server) {
  freshApplications("1g");
  const profile = newProfile();
  const session = await launch(profile);
  try {
    // A user reads the page before pressing Install: let the start-up's own
    // requests finish, so the run measures the installation alone.
    for (let tries = 0; !(await server.requests()).some((r) => r.path.endsWith("latest-mac.yml")); tries += 1) {
      if (tries > 100) throw new Error("the installer never asked for latest-mac.yml");
      await sleep(100);
    }
    await sleep(1000);
    await session.execute(MARK_PAGE);
    await session.click(button("Install"));
    try {
      await session.waitFor(textOnPage("Installation complete!"), { timeout: 300000 });
    } catch (error) {
      const page = await session.execute("return document.body.innerText;").catch(() => "(unreadable)");
      const said = session.output().split("\n").slice(-15).join("\n");
      throw new Error(`${error.message}\nthe page shows: ${page}\nthe installer's last lines:\n${said}`, {
        cause: error,
      });
    }
    const marks = await session.execute("return window.__benchMarks;");
    for (const name of ["install", "download", "verify", "finished"]) {
      if (typeof marks?.[name] !== "number")
        throw new Error(`the page never showed the ${name} mark: ${JSON.stringify(marks)}`);
    }
    if (!existsSync(join(installedBundle, "Contents/MacOS/Marlow Sonara")))
      throw new Error("the product is not in /Applications");
    const steps = ["install", "download", "verify", "unpack", "clean", "finished"].filter(
      (name) => typeof marks[name] === "number",
    );
    const split = steps.slice(1).map((name, i) => `${name} at ${Math.round(marks[name] - marks[steps[i]])} ms`);
    return { download: marks.verify - marks.download, whole: marks.finished - marks.install, split: split.join(", ") };
  } finally {
    await session.close();
    rmSync(profile.home, { recursive: true, force: true });
  }
}

function timed(command, args) {
  const start = performance.now();
  const run = spawnSync(command, args, { stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 20 });
  const elapsed = performance.now() - start;
  if (run.status !== 0) throw new Error(`${command} ${args.join(" ")} failed (${run.status}): ${run.stderr}`);
  return { elapsed, stdout: run.stdout };
}

function installByHand(url, release) {
  freshApplications("1g");
  const file = join(work, "by-hand.zip");
  rmSync(file, { force: true });
  const curl = timed("curl", ["-sS", "-f", "-o", file, url]);
  const digest = timed("openssl", ["dgst", "-sha512", "-binary", file]);
  const unpack = timed(archiver, ["x", "-y", "-bd", file, "-o/Applications"]);
  // The same check the installer makes, outside the timed commands.
  if (digest.stdout.toString("base64") !== release.sha512)
    throw new Error("the by-hand digest differs from the release's");
  if (!existsSync(join(installedBundle, "Contents/MacOS/Marlow Sonara")))
    throw new Error("7z x did not unpack the product");
  rmSync(file, { force: true });
  return {
    download: curl.elapsed,
    whole: curl.elapsed + digest.elapsed + unpack.elapsed,
    digest: digest.elapsed,
    unpack: unpack.elapsed,
  };
}

/** Serves the release's package with sendfile and points its description at it; gives the package's URL. */
async function servePackage(release) {
  const { child, match } = await startUntilReady(packageServer, ["serve", join(release.served, release.packageName)], {
    ready: /^(\d+)$/m,
    name: "package server",
  });
  const url = `http://127.0.0.1:${match[1]}/sonara-update-mac/${release.packageName}`;
  const description = join(release.served, "latest-mac.yml");
  writeFileSync(description, readFileSync(description, "utf8").replace(/^path: .*$/m, `path: ${url}`));
  signDescription(description);
  return { url, stop: () => stop(child) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

async function main() {
  const release = newRelease({ extraMegabytes: Number(megabytes) });
  const size = readFileSync(join(release.served, release.packageName)).length;
  if (
    createHash("sha512")
      .update(readFileSync(join(release.served, release.packageName)))
      .digest("base64") !== release.sha512
  ) {
    throw new Error("the release's digest does not match its package");
  }
  const server = await startReleaseServer(release.root);
  const packages = await servePackage(release);
  const url = packages.url;
  const inWindow = [];
  const byHand = [];
  try {
    for (let round = 1; round <= Number(rounds); round += 1) {
      // Take turns going first, so neither always meets the warmer machine.
      const order = round % 2 ? ["window", "hand"] : ["hand", "window"];
      for (const which of order) {
        if (which === "window") {
          const run = await installInWindow(server);
          inWindow.push(run);
          console.log(
            `round ${round} window: download step ${seconds(run.download)} s, whole installation ${seconds(run.whole)} s`,
          );
          console.log(`  each page text after the one before: ${run.split}`);
        } else {
          const run = installByHand(url, release);
          byHand.push(run);
          console.log(
            `round ${round} by hand: curl -o ${seconds(run.download)} s, openssl dgst ${seconds(run.digest)} s, 7z x ${seconds(run.unpack)} s`,
          );
        }
      }
    }
  } finally {
    await server.stop();
    await packages.stop();
    unmount("/Applications");
  }

  const mib = size / (1 << 20);
  const windowDownload = median(inWindow.map((r) => r.download));
  const curlDownload = median(byHand.map((r) => r.download));
  const windowWhole = median(inWindow.map((r) => r.whole));
  const handWhole = median(byHand.map((r) => r.whole));
  const rate = (ms) => (mib / (ms / 1000)).toFixed(1);
  console.log(`package: ${mib.toFixed(1)} MiB; medians of ${rounds} rounds`);
  console.log(
    `download step in the window: ${seconds(windowDownload)} s (${rate(windowDownload)} MiB/s), curl -o: ${seconds(curlDownload)} s (${rate(curlDownload)} MiB/s)`,
  );
  console.log(`download ratio curl/window: ${(curlDownload / windowDownload).toFixed(3)}`);
  console.log(
    `whole installation in the window: ${seconds(windowWhole)} s, curl -o + openssl dgst -sha512 + 7z x: ${seconds(handWhole)} s`,
  );
  console.log(`installation ratio window/by hand: ${(windowWhole / handWhole).toFixed(3)}`);
}

main()
  .catch((error) => {
    console.error(`installation bench failed: ${error.message}`);
    process.exitCode = 1;
  })
  .finally(stopAll);
