// Photographs the real installer window (the loopback build under Xvfb) at
// device pixel ratio 1 and 2 through a whole installation: the welcome page,
// the progress page halfway through a slowed download, and the finished
// page, into build/screenshots/window-NAME.png and window-NAME@2x.png.
// Run by scripts/screenshots-window.sh inside a private mount namespace,
// where "/Applications" is a tmpfs of its own.
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import {
  button,
  freshApplications,
  launch,
  newProfile,
  newRelease,
  repository,
  startReleaseServer,
  textOnPage,
} from "../tests/e2e/lib/installer.mjs";
import { stopAll } from "../tests/e2e/lib/processes.mjs";

const outDir = join(resolve(repository, process.env.BUILD_DIR ?? "build"), "screenshots");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Halfway through the download, and between two of the carousel's 1 s
// cross-fades, so the picture shows one slide.
const downloadHalfway = `
  const bar = document.querySelector("[role=progressbar][aria-valuenow]");
  const value = bar ? Number(bar.getAttribute("aria-valuenow")) : 0;
  const fading = [...document.querySelectorAll(".carousel-slide")].some((slide) => {
    const opacity = Number(getComputedStyle(slide).opacity);
    return opacity > 0 && opacity < 1;
  });
  return value >= 40 && value <= 70 && !fading;
`;

async function photographInstallation(scale) {
  freshApplications("256m");
  const profile = newProfile();
  const suffix = scale === 1 ? "" : `@${scale}x`;
  const session = await launch(profile, { GDK_SCALE: String(scale) });
  const shoot = async (name) => {
    const file = join(outDir, `window-${name}${suffix}.png`);
    writeFileSync(file, await session.screenshot());
    console.log(file);
  };
  try {
    // Once start-up has drawn every picture.
    await sleep(1500);
    await shoot("welcome");
    await session.click(button("Install"));
    const deadline = Date.now() + 120000;
    for (;;) {
      if (Date.now() > deadline) throw new Error("the download never showed one slide halfway");
      if (await session.execute(downloadHalfway)) {
        await sleep(300);
        // Still so once the bar has eased: the frame shows what was asked for.
        if (await session.execute(downloadHalfway)) break;
      }
      await sleep(50);
    }
    await shoot("progress");
    await session.waitFor(textOnPage("Installation complete!"), { timeout: 120000 });
    await sleep(1000);
    await shoot("finished");
  } finally {
    await session.close();
    rmSync(profile.home, { recursive: true, force: true });
  }
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  // About six seconds of download, so the progress page can be caught halfway.
  const release = newRelease({ extraMegabytes: 6 });
  const server = await startReleaseServer(release.root, { throttle: 1024 * 1024 });
  try {
    for (const scale of [1, 2]) await photographInstallation(scale);
  } finally {
    await server.stop();
  }
}

main()
  .catch((error) => {
    console.error(`screenshots-window: ${error.message}`);
    process.exitCode = 1;
  })
  .finally(stopAll);
