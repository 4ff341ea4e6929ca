#!/usr/bin/env node
// Renders every state of the installer's pages at 600 × 400 in Debian's
// Chromium (through playwright-core), with the native side played by
// scripts/screenshots-shell-double.js, into build/screenshots/: every state
// in the five product languages, the welcome page also in two of the further
// ones whose agreement sentence runs long, and every English state once more
// at device pixel ratio 2 (NAME@2x.png). It also reports any text that
// overflows its box or the window.
// Usage: node scripts/screenshots.mjs   (after `make page`)
import { mkdirSync, readFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const pageDir = resolve(process.env.INSTALLER_PAGE_OUT ?? join(root, "web/dist"));
const outDir = join(resolve(root, process.env.BUILD_DIR ?? "build"), "screenshots");
const require = createRequire(join(root, "web/package.json"));
const { chromium } = require("playwright-core");

const ORIGIN = "http://installer.page";
const LANGUAGES = ["en", "de", "fr", "hk", "ja"];
// Double-density screens: English is enough to judge the artwork's sharpness.
const DOUBLE_DENSITY_LANGUAGE = "en";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--headless",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];
const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

const visible = (page, selector) => page.waitForSelector(selector, { state: "visible", timeout: 60000 });

// Each state: how the native side behaves, and what the user does to get there.
const states = [
  { name: "welcome", languages: [...LANGUAGES, "ru", "tr"], scenario: {}, reach: (page) => visible(page, ".install-button") },
  {
    name: "no-space",
    scenario: { freeSpace: 104857600 },
    reach: async (page) => {
      await page.click(".install-button");
      await visible(page, ".message-dialog");
    },
  },
  {
    name: "progress-info",
    scenario: { info: "hang" },
    reach: async (page) => {
      await page.click(".install-button");
      await visible(page, ".progress-region");
    },
  },
  {
    name: "progress-download",
    scenario: { download: "progress" },
    reach: async (page) => {
      await page.click(".install-button");
      await visible(page, ".progress-speed");
    },
  },
  {
    name: "install-failed",
    scenario: { download: "fail" },
    reach: async (page) => {
      await page.click(".install-button");
      await visible(page, ".message-dialog");
    },
  },
  {
    name: "quit-confirm",
    scenario: {},
    reach: async (page) => {
      await visible(page, ".install-button");
      await page.evaluate(() => window.__emitShellEvent("close-requested"));
      await visible(page, ".message-dialog");
    },
  },
  {
    name: "finished",
    scenario: {},
    reach: async (page) => {
      await page.click(".install-button");
      await visible(page, ".start-button");
    },
  },
  {
    name: "debug-panel",
    languages: ["en"],
    scenario: {},
    reach: async (page) => {
      for (let click = 0; click < 5; click += 1) await page.click(".welcome-icon", { modifiers: ["Shift"] });
      await visible(page, ".debug-user-id");
    },
  },
];

/** Texts that stick out of their element, of the window, or of their dialog. */
function findOverflows() {
  const problems = [];
  const describe = (element) => `${element.tagName.toLowerCase()}.${[...element.classList].join(".")} "${element.textContent.trim().slice(0, 40)}"`;
  for (const element of document.querySelectorAll("body *")) {
    const style = getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) === 0) continue;
    if (element.closest(".carousel-slide:not(.active)")) continue;
    const hasOwnText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    if (!hasOwnText) continue;
    if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "visible") problems.push(`clipped: ${describe(element)}`);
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
        problems.push(`outside its ${box.className.split(" ").find((name) => name.startsWith("rt-"))}: ${describe(element)}`);
      }
    }
  }
  return problems;
}

async function main() {
  if (!existsSync(join(pageDir, "index.html"))) throw new Error(`no built page in ${pageDir}: run "make page" first`);
  mkdirSync(outDir, { recursive: true });
  const doubleSource = readFileSync(join(root, "scripts/screenshots-shell-double.js"), "utf8");
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: CHROMIUM_ARGS });
  let overflowCount = 0;
  try {
    for (const state of states) {
      const shots = (state.languages ?? LANGUAGES).map((language) => ({ language, scale: 1 }));
      shots.push({ language: DOUBLE_DENSITY_LANGUAGE, scale: 2 });
      for (const { language, scale } of shots) {
        const context = await browser.newContext({
          viewport: { width: 600, height: 400 },
          deviceScaleFactor: scale,
          locale: "en-US",
        });
        // Only the stored pages load; the analytics and feedback servers stay out of reach.
        await context.route("**/*", async (route) => {
          const url = new URL(route.request().url());
          if (url.origin !== ORIGIN) return route.abort();
          const file = join(pageDir, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname));
          if (!file.startsWith(pageDir) || !existsSync(file)) return route.fulfill({ status: 404 });
          return route.fulfill({ body: readFileSync(file), contentType: MIME[extname(file)] ?? "application/octet-stream" });
        });
        await context.addInitScript(
          ({ scenario, lang }) => {
            window.__scenario = scenario;
            if (!sessionStorage.getItem("screenshot-started")) {
              sessionStorage.setItem("screenshot-started", "1");
              localStorage.clear();
              localStorage.setItem("lang", lang);
            }
          },
          { scenario: state.scenario, lang: language },
        );
        await context.addInitScript(doubleSource);
        const page = await context.newPage();
        await page.goto(`${ORIGIN}/`);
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
        await context.close();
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
