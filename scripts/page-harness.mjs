// The built pages in Debian's Chromium (through playwright-core), with the
// native side played by the page tests' shell double, bundled for the browser
// from web/src/shell/testing/browserDouble.ts: the browser,
// one page per state and language, and the states a user can reach. Shared
// by the screenshots and the accessibility check.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const pageDir = resolve(process.env.INSTALLER_PAGE_OUT ?? join(root, "web/dist"));
export const requireFromPage = createRequire(join(root, "web/package.json"));
const { chromium } = requireFromPage("playwright-core");

export const ORIGIN = "http://installer.page";
export const LANGUAGES = ["en", "de", "fr", "hk", "ja"];
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--headless",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];
const MIME = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
};

const visible = (page, selector) => page.waitForSelector(selector, { state: "visible", timeout: 60000 });
/** Presses Install and waits for what the native side's answers lead to. */
const afterInstall = (selector) => async (page) => {
  await page.click(".install-button");
  await visible(page, selector);
};

// Each state: how the native side behaves, and what the user does to get there.
export const states = [
  {
    name: "welcome",
    languages: [...LANGUAGES, "ru", "tr"],
    scenario: {},
    reach: (page) => visible(page, ".install-button"),
  },
  {
    name: "language-list",
    screenshot: false,
    scenario: {},
    reach: async (page) => {
      await page.click(".language-trigger");
      await visible(page, ".language-list [role=option]");
    },
  },
  {
    name: "no-space",
    scenario: { freeSpace: 104857600 },
    reach: afterInstall(".message-dialog"),
  },
  {
    name: "progress-info",
    scenario: { info: "hang" },
    reach: afterInstall(".progress-region"),
  },
  {
    name: "progress-download",
    scenario: { download: "progress" },
    reach: afterInstall(".progress-speed"),
  },
  {
    name: "install-failed",
    scenario: { download: "fail" },
    reach: afterInstall(".message-dialog"),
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
    reach: afterInstall(".start-button"),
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

let shellDoubleScript;

/** The shell double as one classic script, built from its source once per run. */
function browserShellDouble() {
  shellDoubleScript ??= (async () => {
    const { build } = await import(pathToFileURL(requireFromPage.resolve("vite")).href);
    const built = await build({
      configFile: false,
      logLevel: "warn",
      root: join(root, "web"),
      build: {
        write: false,
        minify: false,
        lib: { entry: join(root, "web/src/shell/testing/browserDouble.ts"), formats: ["iife"], name: "shellDouble" },
      },
    });
    const [{ output }] = Array.isArray(built) ? built : [built];
    return output[0].code;
  })();
  return shellDoubleScript;
}

export function launchBrowser() {
  if (!existsSync(join(pageDir, "index.html"))) throw new Error(`no built page in ${pageDir}: run "make page" first`);
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: CHROMIUM_ARGS });
}

/**
 * A fresh 600 × 400 page in `language` whose native side follows `scenario`;
 * only the stored pages load, the analytics and feedback servers stay out of reach.
 */
export async function openPage(browser, { scenario, language, scale = 1, reducedMotion = "no-preference" }) {
  const context = await browser.newContext({
    viewport: { width: 600, height: 400 },
    deviceScaleFactor: scale,
    locale: "en-US",
    reducedMotion,
  });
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
      if (!sessionStorage.getItem("page-started")) {
        sessionStorage.setItem("page-started", "1");
        localStorage.clear();
        localStorage.setItem("lang", lang);
      }
    },
    { scenario, lang: language },
  );
  await context.addInitScript(await browserShellDouble());
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/`);
  return { page, close: () => context.close() };
}
