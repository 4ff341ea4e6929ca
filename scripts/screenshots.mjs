#!/usr/bin/env node
// Renders every state of the installer's pages at 600 × 400 in Debian's
// Chromium (through playwright-core), with the native side played by the
// page tests' shell double (see page-harness.mjs), into build/screenshots/: every state
// in the five product languages, the welcome page also in two of the further
// ones whose agreement sentence runs long, and every English state once more
// at device pixel ratio 2 (NAME@2x.png). It also reports any text that
// overflows its box or the window.
// Usage: node scripts/screenshots.mjs   (after `make page`)
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { LANGUAGES, launchBrowser, openPage, root, states } from "./page-harness.mjs";

const outDir = join(resolve(root, process.env.BUILD_DIR ?? "build"), "screenshots");
// Double-density screens: English is enough to judge the artwork's sharpness.
const DOUBLE_DENSITY_LANGUAGE = "en";

/** Texts that stick out of their element, of the window, or of their dialog. */
function findOverflows() {
  const problems = [];
  const describe = (element) =>
    `${element.tagName.toLowerCase()}.${[...element.classList].join(".")} "${element.textContent.trim().slice(0, 40)}"`;
  for (const element of document.querySelectorAll("body *")) {
    const style = getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) === 0) continue;
    if (element.closest(".carousel-slide:not(.active)")) continue;
    // Texts for screen readers only are clipped to nothing on purpose.
    if (element.closest(".visually-hidden")) continue;
    const hasOwnText = [...element.childNodes].some(
      (node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim(),
    );
    if (!hasOwnText) continue;
    if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "visible")
      problems.push(`clipped: ${describe(element)}`);
    const range = document.createRange();
    range.selectNodeContents(element);
    const text = range.getBoundingClientRect();
    if (text.width === 0) continue;
    if (text.left < 0 || text.top < 0 || text.right > innerWidth + 0.5 || text.bottom > innerHeight + 0.5) {
      problems.push(`outside the window: ${describe(element)}`);
    }
    const box = element.closest(".rt-BaseDialogContent, .rt-Button, .rt-SelectTrigger");
    if (box) {
      const frame = box.getBoundingClientRect();
      if (text.left < frame.left - 0.5 || text.right > frame.right + 0.5 || text.bottom > frame.bottom + 0.5) {
        problems.push(
          `outside its ${box.className.split(" ").find((name) => name.startsWith("rt-"))}: ${describe(element)}`,
        );
      }
    }
  }
  return problems;
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  const browser = await launchBrowser();
  let overflowCount = 0;
  try {
    for (const state of states.filter((candidate) => candidate.screenshot !== false)) {
      const shots = (state.languages ?? LANGUAGES).map((language) => ({ language, scale: 1 }));
      shots.push({ language: DOUBLE_DENSITY_LANGUAGE, scale: 2 });
      for (const { language, scale } of shots) {
        const { page, close } = await openPage(browser, { scenario: state.scenario, language, scale });
        await state.reach(page);
        // Fonts, pictures and the first frames of any transition settle.
        await page.evaluate(() => document.fonts.ready);
        await page.waitForTimeout(400);
        const file = join(outDir, `${state.name}-${language}${scale === 1 ? "" : `@${scale}x`}.png`);
        // Software painting on a busy machine can take a while, more so at twice the pixels.
        await page.screenshot({ path: file, timeout: 180000 });
        const problems = await page.evaluate(findOverflows);
        overflowCount += problems.length;
        for (const problem of problems) console.log(`  ${state.name}-${language}@${scale}x: ${problem}`);
        console.log(`${file}`);
        await close();
      }
    }
  } finally {
    await browser.close();
  }
  if (overflowCount > 0) {
    console.log(`${overflowCount} overflowing text(s)`);
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
