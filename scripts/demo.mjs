// The installer's main job on a local demo release: starts an update server
// with the sample product, a real Parse Server and a feedback sink on
// 127.0.0.1, then runs the installer (built against them) with the macOS
// stand-ins first on PATH. With a display the user clicks through; without
// one the demo drives the window itself and saves a screenshot of each page.
import { spawn } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startFeedbackSink } from "../tests/servers/feedback-sink.mjs";
import { startParseServer } from "../tests/servers/parse-server.mjs";
import {
  button,
  clickToEnd,
  installerBinary,
  launch,
  ports,
  profileEnvironment,
  readIfThere,
  repository,
  savedEvents,
  startReleaseServer,
  textOnPage,
  waitUntil,
} from "../tests/e2e/lib/installer.mjs";
import { stopAll } from "../tests/e2e/lib/processes.mjs";
import { makeRelease } from "../tests/e2e/lib/release.mjs";

const demo = join(repository, "build/demo");
const say = (line) => console.log(`demo: ${line}`);

async function main() {
  rmSync(join(demo, "home"), { recursive: true, force: true });
  mkdirSync(join(demo, "home"), { recursive: true });
  const profile = {
    home: join(demo, "home"),
    openLog: join(demo, "open-calls.log"),
    xdgOpenLog: join(demo, "browser-links.log"),
    productRecord: join(demo, "product-started.log"),
  };
  for (const file of [profile.openLog, profile.xdgOpenLog, profile.productRecord]) rmSync(file, { force: true });

  say("making the demo release (the sample product, zipped, with its SHA-512, signed with the test key by minisign)");
  // Some weight and a modest link, so the progress page is there to be seen.
  const release = makeRelease(join(demo, "release"), { extraMegabytes: 16 });
  say("starting the update server, the analytics server (Parse Server on PostgreSQL) and the feedback sink");
  const [updates, parse, sink] = await Promise.all([
    startReleaseServer(release.root, { throttle: 4 << 20 }),
    startParseServer({ port: ports.parse }),
    startFeedbackSink({ port: ports.feedback }),
  ]);
  const since = new Date(Date.now() - 60000).toISOString();
  try {
    if (process.env.DEMO_INTERACTIVE === "1") {
      say("the installer window is open: click through it (Install, then Start Now)");
      await new Promise((done) => {
        const installer = spawn(installerBinary, [], {
          env: { ...process.env, ...profileEnvironment(profile) },
          stdio: "inherit",
        });
        installer.on("exit", done);
      });
    } else {
      await driveTheWindow(profile);
    }
    await report(profile, parse, since);
  } finally {
    await Promise.all([updates.stop(), parse.stop(), sink.stop()]);
    await stopAll();
  }
}

async function driveTheWindow(profile) {
  say("no display of yours: running under Xvfb and clicking through the window by itself");
  const session = await launch(profile);
  const shot = async (name) => {
    const file = join(demo, name);
    writeFileSync(file, await session.screenshot());
    say(`  screenshot ${file}`);
  };
  try {
    await session.waitFor("img");
    await new Promise((r) => setTimeout(r, 1500)); // let the artwork finish loading
    await shot("1-welcome.png");
    await session.click(button("Install"));
    await session.waitFor(textOnPage("Downloading..."), { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 1500));
    await shot("2-progress.png");
    await session.waitFor(textOnPage("Installation complete!"), { timeout: 180000 });
    await shot("3-finished.png");
    await clickToEnd(session, button("Start Now"), { timeout: 30000 }).catch(() =>
      say("the installer window did not end by itself within 30 s; closing it"),
    );
  } finally {
    await session.close();
  }
}

async function report(profile, parse, since) {
  const landed = ["/Applications/Marlow Sonara.app", join(profile.home, "Applications/Marlow Sonara.app")].find(
    (path) => readIfThere(join(path, "Contents/Info.plist")),
  );
  await waitUntil(() => readIfThere(profile.productRecord).includes("end"), {
    timeout: 10000,
    what: "the product to start",
  }).catch(() => {});
  const started = readIfThere(profile.productRecord).match(/^START_LANG=(.*)$/m);
  await new Promise((r) => setTimeout(r, 2000)); // the last events are sent as the window closes
  const events = await savedEvents(parse, since);
  console.log("");
  console.log(landed ? `The product was installed at: ${landed}` : "The product was not installed.");
  if (process.env.DEMO_APPLICATIONS) console.log(`  (that folder is ${process.env.DEMO_APPLICATIONS} on this machine)`);
  console.log(started ? `It was started with START_LANG=${started[1]}.` : "It was not started.");
  console.log(
    `${events.length} usage events reached the analytics server: ${events.map((event) => event.event).join(", ")}.`,
  );
}

main().then(
  () => process.exit(0),
  async (error) => {
    console.error(`demo failed: ${error.stack ?? error}`);
    await stopAll();
    process.exit(1);
  },
);
