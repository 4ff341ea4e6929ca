#!/usr/bin/env node
// Every page and dialog of the built installer pages in Chromium, in the five
// product languages, through axe-core with all its default rules, contrast
// included. Where axe cannot tell a text's contrast (it stands on the
// window's background picture), the text is measured against the picture's
// own pixels under it; so is the focus ring of every Tab stop (3:1). Reduced
// motion must leave the carousel and the progress bar still. Fails on any
// violation and on a page without a level-one heading.
// Usage: node scripts/accessibility-check.mjs   (after `make page`)
import { LANGUAGES, launchBrowser, openPage, requireFromPage, states } from "./page-harness.mjs";

const axeSource = requireFromPage.resolve("axe-core/axe.min.js");
// The open language list keeps the keyboard to itself (Tab does nothing
// there): what it hides behind it must be inert, not only hidden from
// assistive technology, and the page's heading stays readable. Every rule
// applies to it, and nothing behind it may be reached by Tab.
const BEHIND_OPEN_LIST = `
  [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")]
    .filter((element) => element.tabIndex >= 0 && !element.disabled)
    .filter((element) => !element.closest("[role=listbox]") && !element.closest("[inert]"))
    .filter((element) => !element.closest("[data-radix-focus-guard]"))
    .map((element) => element.outerHTML.slice(0, 80))`;
// Rules whose "cannot tell" must not pass silently.
const MUST_DECIDE = new Set(["page-has-heading-one", "landmark-one-main", "region"]);
// Long enough for a dialog or page to settle; reduced motion leaves no fade running.
const SETTLE_MS = 300;
// The lowest contrast measured for each colour, printed at the end.
const lowestByColour = new Map();

/**
 * Runs in the page: the lowest contrast of each text and of each focus ring
 * against what is drawn under it, where that is the window's background
 * picture (a dialog's panel is a plain colour, which axe measures itself).
 */
async function measureOnPicture({ textTargets, ring }) {
  const picture = new Image();
  // The 1x picture, as the style sheet names it (the built file name carries a hash).
  picture.src = getComputedStyle(document.querySelector(".main-area")).backgroundImage.match(/url\("?([^")]+)"?\)/)[1];
  await picture.decode();
  const canvas = document.createElement("canvas");
  canvas.width = 600;
  canvas.height = 400;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.drawImage(picture, 0, 0, 600, 400);
  const pixels = context.getImageData(0, 0, 600, 400).data;

  const parse = (css) => {
    const numbers = css.match(/[\d.]+/g).map(Number);
    if (css.startsWith("color(srgb")) return { rgb: numbers.slice(0, 3).map((v) => v * 255), alpha: numbers[3] ?? 1 };
    return { rgb: numbers.slice(0, 3), alpha: numbers[3] ?? 1 };
  };
  const channel = (v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const lowestOver = (box, color) => {
    let lowest = Infinity;
    for (let y = Math.max(0, Math.floor(box.top)); y < Math.min(400, Math.ceil(box.bottom)); y += 1) {
      for (let x = Math.max(0, Math.floor(box.left)); x < Math.min(600, Math.ceil(box.right)); x += 1) {
        const at = (y * 600 + x) * 4;
        const under = [pixels[at], pixels[at + 1], pixels[at + 2]];
        const drawn = color.rgb.map((v, i) => v * color.alpha + under[i] * (1 - color.alpha));
        lowest = Math.min(lowest, ratio(drawn, under));
      }
    }
    return lowest;
  };

  const texts = textTargets.map((selector) => {
    const element = document.querySelector(selector);
    const style = getComputedStyle(element);
    const range = document.createRange();
    range.selectNodeContents(element);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    return {
      what: `${selector} "${element.textContent.trim().slice(0, 30)}" in ${style.color}`,
      colour: `text ${style.color}`,
      ratio: lowestOver(range.getBoundingClientRect(), parse(style.color)),
      needed: large ? 3 : 4.5,
    };
  });

  let rings = [];
  if (ring) {
    const element = document.activeElement;
    const owner = element;
    // The kit draws some rings on a pseudo-element, and a text field's on its frame.
    const styles = [
      getComputedStyle(element),
      getComputedStyle(element, "::before"),
      getComputedStyle(element.parentElement),
    ];
    const outline = styles.find((style) => style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1);
    const name =
      element.getAttribute("aria-label") || element.textContent.trim().slice(0, 30) || element.getAttribute("role");
    if (!outline) {
      rings = [{ what: `focus ring of ${name}`, colour: "no ring", ratio: 0, needed: 3 }];
    } else if (!owner.closest(".rt-BaseDialogContent, .rt-PopperContent")) {
      const box = element.getBoundingClientRect();
      const reach = parseFloat(outline.outlineOffset) + parseFloat(outline.outlineWidth);
      const [left, right, top, bottom] = [box.left - reach, box.right + reach, box.top - reach, box.bottom + reach];
      const width = parseFloat(outline.outlineWidth);
      const bands = [
        { left, right, top, bottom: top + width },
        { left, right, top: bottom - width, bottom },
        { left, right: left + width, top, bottom },
        { left: right - width, right, top, bottom },
      ];
      const drawn = parse(outline.outlineColor);
      rings = [
        {
          what: `focus ring of ${name}`,
          colour: `ring ${outline.outlineColor}`,
          ratio: Math.min(...bands.map((band) => lowestOver(band, drawn))),
          needed: 3,
        },
      ];
    } else {
      const panel = parse(getComputedStyle(owner.closest(".rt-BaseDialogContent, .rt-PopperContent")).backgroundColor);
      rings = [
        {
          what: `focus ring of ${name}`,
          colour: `ring ${outline.outlineColor} on a panel`,
          ratio: ratio(parse(outline.outlineColor).rgb, panel.rgb),
          needed: 3,
        },
      ];
    }
  }
  return [...texts, ...rings];
}

async function checkState(browser, state, language) {
  const problems = [];
  const { page, close } = await openPage(browser, { scenario: state.scenario, language, reducedMotion: "reduce" });
  try {
    await state.reach(page);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(SETTLE_MS);
    await page.addScriptTag({ path: axeSource });
    const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations", "incomplete"] }));
    if (state.name === "language-list") {
      for (const element of await page.evaluate(BEHIND_OPEN_LIST))
        problems.push(`focusable behind the open list: ${element}`);
    }
    for (const violation of results.violations) {
      for (const node of violation.nodes)
        problems.push(`${violation.id}: ${node.target.join(" ")} (${node.failureSummary.replace(/\s+/g, " ")})`);
    }
    const onPicture = [];
    for (const item of results.incomplete) {
      if (item.id === "color-contrast") {
        onPicture.push(...item.nodes.map((node) => node.target.join(" ")));
      } else if (MUST_DECIDE.has(item.id)) {
        problems.push(`${item.id} undecided: ${item.nodes.map((node) => node.target.join(" ")).join(", ")}`);
      }
    }
    const measured = await page.evaluate(measureOnPicture, { textTargets: onPicture, ring: false });
    // Every Tab stop once, with the ring the keyboard brings out.
    if (state.name !== "language-list") {
      const seen = new Set();
      for (let press = 0; press < 12; press += 1) {
        await page.keyboard.press("Tab");
        const id = await page.evaluate(() => {
          const element = document.activeElement;
          element.dataset.tabStop ??= String(document.querySelectorAll("[data-tab-stop]").length);
          return element.dataset.tabStop;
        });
        if (seen.has(id)) break;
        seen.add(id);
        measured.push(...(await page.evaluate(measureOnPicture, { textTargets: [], ring: true })));
      }
    }
    for (const { what, colour, ratio, needed } of measured) {
      if (ratio < needed) problems.push(`contrast ${ratio.toFixed(2)}:1 (needs ${needed}:1): ${what}`);
      lowestByColour.set(colour, Math.min(lowestByColour.get(colour) ?? Infinity, ratio));
    }
  } finally {
    await close();
  }
  return problems;
}

/** With less motion asked for, nothing on the progress page moves; without, the carousel turns. */
async function checkReducedMotion(browser) {
  const problems = [];
  for (const reducedMotion of ["reduce", "no-preference"]) {
    const { page, close } = await openPage(browser, { scenario: { info: "hang" }, language: "en", reducedMotion });
    try {
      await page.click(".install-button");
      await page.waitForSelector(".progress-region", { state: "visible" });
      const first = await page.getAttribute(".carousel-slide.active", "data-slide");
      await page.waitForTimeout(2600);
      const later = await page.getAttribute(".carousel-slide.active", "data-slide");
      const running = await page.evaluate(
        () => document.getAnimations().filter((animation) => animation.playState === "running").length,
      );
      const still = first === later && running === 0;
      if (reducedMotion === "reduce" && !still)
        problems.push(`reduced motion: slide ${first} → ${later}, ${running} animations running`);
      if (reducedMotion !== "reduce" && still) problems.push("without reduced motion the carousel stands still");
    } finally {
      await close();
    }
  }
  return problems;
}

async function main() {
  const browser = await launchBrowser();
  let failures = 0;
  let checked = 0;
  try {
    for (const state of states) {
      for (const language of state.languages ?? LANGUAGES) {
        const problems = await checkState(browser, state, language);
        checked += 1;
        failures += problems.length;
        for (const problem of problems) console.log(`  ${state.name}-${language}: ${problem}`);
      }
    }
    const motion = await checkReducedMotion(browser);
    failures += motion.length;
    for (const problem of motion) console.log(`  ${problem}`);
  } finally {
    await browser.close();
  }
  for (const [colour, ratio] of lowestByColour)
    console.log(`  lowest on the picture: ${colour}: ${ratio.toFixed(2)}:1`);
  console.log(`accessibility in Chromium: ${checked} page states checked, ${failures} problem(s)`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
