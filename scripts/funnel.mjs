#!/usr/bin/env node
// The install funnel, read from the analytics server's usage events through
// its REST interface: how many machines opened the installer, started an
// installation, finished it and opened the product, overall, by day and by
// language, and at which step installations failed. A table on standard
// output (Markdown) and an SVG picture.
//
//   node scripts/funnel.mjs [--since 2026-12-01] [--until 2026-12-31] [--svg funnel.svg]
//
// PARSE_URL and APP_ID default to parse_server and parse_application_id of
// the build settings (INSTALLER_CONFIG, else config/settings.json). Reading
// the events usually needs MASTER_KEY or REST_API_KEY; neither is ever
// printed.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { parseArgs } from "node:util";

export const FUNNEL_STEPS = ["OpenInstallationPackage", "StartInstall", "InstallSuccess", "OpenApp"];
const STEP_LABELS = {
  OpenInstallationPackage: "opened",
  StartInstall: "started",
  InstallSuccess: "installed",
  OpenApp: "opened the product",
};
const FAILURE_EVENT = "InstallFail";
/** The id of machines whose own id could not be read: they are one "user" here. */
export const UNKNOWN_USER = "0000-0000-0000-0000";
const PAGE_SIZE = 1000;

/**
 * Every funnel and failure event between `since` (inclusive) and `until`
 * (exclusive), compared on their eventTime; oldest first.
 */
export async function fetchEvents({ url, appId, masterKey, restKey, className = "KelpEvent", since, until }) {
  const headers = { "X-Parse-Application-Id": appId };
  if (masterKey) headers["X-Parse-Master-Key"] = masterKey;
  else if (restKey) headers["X-Parse-REST-API-Key"] = restKey;
  const where = { event: { $in: [...FUNNEL_STEPS, FAILURE_EVENT] } };
  const time = {};
  if (since) time.$gte = since;
  if (until) time.$lt = until;
  if (Object.keys(time).length > 0) where.eventTime = time;
  const events = [];
  for (let skip = 0; ; skip += PAGE_SIZE) {
    const query = new URLSearchParams({
      where: JSON.stringify(where),
      keys: "event,userID,language,eventTime,setp,error",
      order: "eventTime,objectId",
      limit: String(PAGE_SIZE),
      skip: String(skip),
    });
    const address = `${url.replace(/\/$/, "")}/classes/${encodeURIComponent(className)}?${query}`;
    let response;
    try {
      response = await fetch(address, { headers });
    } catch (error) {
      throw new Error(`cannot reach the Parse Server at ${url}: ${error.cause?.message ?? error.message}`, {
        cause: error,
      });
    }
    const body = await response.text();
    if (!response.ok) throw new Error(`the Parse Server at ${url} answered ${response.status}: ${body.slice(0, 300)}`);
    const { results } = JSON.parse(body);
    events.push(...results);
    if (results.length < PAGE_SIZE) return events;
  }
}

const dayOf = (eventTime) =>
  typeof eventTime === "string" && /^\d{4}-\d\d-\d\d/.test(eventTime) ? eventTime.slice(0, 10) : "unknown";

/**
 * One installer per machine id: the day it first showed up, the language of
 * its last event (the one the user settled on), the funnel steps it reached
 * and the steps it failed at. Counts are of machines, not of events, so a
 * machine that opened the installer three times counts once.
 */
export function computeFunnel(events) {
  const machines = new Map();
  for (const event of [...events].sort((a, b) => String(a.eventTime).localeCompare(String(b.eventTime)))) {
    const id = event.userID || UNKNOWN_USER;
    let machine = machines.get(id);
    if (!machine) {
      machine = { day: dayOf(event.eventTime), language: "", reached: new Set(), failures: new Map() };
      machines.set(id, machine);
    }
    if (event.language) machine.language = event.language;
    if (FUNNEL_STEPS.includes(event.event)) machine.reached.add(event.event);
    if (event.event === FAILURE_EVENT) {
      const step = event.setp || "unknown";
      if (!machine.failures.has(step)) machine.failures.set(step, event.error ?? "");
    }
  }
  const emptyCounts = () => Object.fromEntries(FUNNEL_STEPS.map((step) => [step, 0]));
  const overall = emptyCounts();
  const byDay = new Map();
  const byLanguage = new Map();
  const failures = new Map();
  for (const machine of machines.values()) {
    const dayCounts = byDay.get(machine.day) ?? emptyCounts();
    const language = machine.language || "unknown";
    const languageCounts = byLanguage.get(language) ?? emptyCounts();
    for (const step of machine.reached) {
      overall[step] += 1;
      dayCounts[step] += 1;
      languageCounts[step] += 1;
    }
    byDay.set(machine.day, dayCounts);
    byLanguage.set(language, languageCounts);
    for (const [step, error] of machine.failures) {
      const entry = failures.get(step) ?? { machines: 0, recovered: 0, errors: new Map() };
      entry.machines += 1;
      if (machine.reached.has("InstallSuccess")) entry.recovered += 1;
      entry.errors.set(error, (entry.errors.get(error) ?? 0) + 1);
      failures.set(step, entry);
    }
  }
  const sorted = (map) => new Map([...map].sort(([a], [b]) => a.localeCompare(b)));
  return {
    machines: machines.size,
    unknownMachineEvents: events.filter((event) => (event.userID || UNKNOWN_USER) === UNKNOWN_USER).length,
    overall,
    byDay: sorted(byDay),
    byLanguage: sorted(byLanguage),
    failures: new Map(
      [...failures]
        .sort(([, a], [, b]) => b.machines - a.machines)
        .map(([step, entry]) => [
          step,
          {
            machines: entry.machines,
            recovered: entry.recovered,
            commonError: [...entry.errors].sort(([, a], [, b]) => b - a)[0][0],
          },
        ]),
    ),
  };
}

const percent = (part, whole) => (whole > 0 ? `${Math.round((100 * part) / whole)}%` : "–");
/** One table cell: what others posted stays text, on one line, inside its column. */
const cell = (text) =>
  String(text)
    .replace(/[|<>&]/g, (c) => ({ "|": "\\|", "<": "&lt;", ">": "&gt;", "&": "&amp;" })[c])
    .replace(/\s+/g, " ")
    .trim();

function countsTable(title, key, groups) {
  const lines = [
    `## ${title}`,
    "",
    `| ${key} | ${FUNNEL_STEPS.join(" | ")} | opened → product |`,
    `|---|${FUNNEL_STEPS.map(() => "---:").join("|")}|---:|`,
  ];
  for (const [name, counts] of groups) {
    const values = FUNNEL_STEPS.map((step) => counts[step]);
    lines.push(
      `| ${cell(name)} | ${values.join(" | ")} | ${percent(counts.OpenApp, counts.OpenInstallationPackage)} |`,
    );
  }
  if (groups.size === 0) lines.push(`| (none) |${FUNNEL_STEPS.map(() => " 0 |").join("")} – |`);
  return lines;
}

/** The funnel as Markdown tables. */
export function renderTable(funnel, { range = "all events" } = {}) {
  const { overall } = funnel;
  const lines = [`# Install funnel (${range})`, "", `${funnel.machines} machines.`, ""];
  lines.push("| step | machines | of opened | of previous step |", "|---|---:|---:|---:|");
  FUNNEL_STEPS.forEach((step, index) => {
    const previous = index === 0 ? overall[step] : overall[FUNNEL_STEPS[index - 1]];
    lines.push(
      `| ${step} | ${overall[step]} | ${percent(overall[step], overall.OpenInstallationPackage)} | ${index === 0 ? "–" : percent(overall[step], previous)} |`,
    );
  });
  lines.push("", ...countsTable("By day (first seen, UTC)", "day", funnel.byDay));
  lines.push("", ...countsTable("By language (last used)", "language", funnel.byLanguage));
  lines.push(
    "",
    "## Failures by step",
    "",
    "| step | machines | installed later | most common error |",
    "|---|---:|---:|---|",
  );
  for (const [step, entry] of funnel.failures) {
    lines.push(
      `| ${cell(step)} | ${entry.machines} | ${entry.recovered} | ${cell(entry.commonError.slice(0, 120)) || "–"} |`,
    );
  }
  if (funnel.failures.size === 0) lines.push("| (none) | 0 | 0 | – |");
  if (funnel.unknownMachineEvents > 0) {
    lines.push(
      "",
      `${funnel.unknownMachineEvents} events came from machines whose id could not be read; they count as one machine.`,
    );
  }
  return `${lines.join("\n")}\n`;
}

const xml = (text) =>
  String(text).replace(
    /[<>&"']/g,
    (c) => ({ "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;", "'": "&apos;" })[c],
  );
const COLOURS = ["#9ecae1", "#4a98c9", "#1f5fa0", "#08306b"];
const FAILURE_COLOUR = "#cb4335";
const WIDTH = 900;
const LABEL_WIDTH = 170;
const BAR_WIDTH = 560;
const SVG_ROW_LIMIT = 31;

/**
 * One block of four thin bars a group, a bar a step in the legend's colours,
 * all on one scale, so the drop from step to step reads within a group and
 * the groups compare with each other.
 */
function groupedBars(out, top, title, groups) {
  out.push(`<text x="20" y="${top}" class="heading">${xml(title)}</text>`);
  let y = top + 14;
  const shown = [...groups].slice(-SVG_ROW_LIMIT);
  const scale = Math.max(1, ...shown.map(([, counts]) => Math.max(...FUNNEL_STEPS.map((step) => counts[step]))));
  if (shown.length === 0) {
    out.push(`<text x="${LABEL_WIDTH}" y="${y + 12}" class="note">no events</text>`);
    return y + 24;
  }
  for (const [name, counts] of shown) {
    out.push(`<text x="${LABEL_WIDTH - 10}" y="${y + 17}" class="label" text-anchor="end">${xml(name)}</text>`);
    FUNNEL_STEPS.forEach((step, index) => {
      const width = Math.max((BAR_WIDTH * counts[step]) / scale, counts[step] > 0 ? 1 : 0);
      out.push(
        `<rect x="${LABEL_WIDTH}" y="${y + index * 7}" width="${width.toFixed(1)}" height="6" fill="${COLOURS[index]}"/>`,
      );
    });
    const summary = `${counts.OpenInstallationPackage} → ${counts.StartInstall} → ${counts.InstallSuccess} → ${counts.OpenApp}`;
    out.push(`<text x="${LABEL_WIDTH + BAR_WIDTH + 8}" y="${y + 17}" class="value">${xml(summary)}</text>`);
    y += 36;
  }
  if (groups.size > shown.length) {
    out.push(
      `<text x="${LABEL_WIDTH}" y="${y + 10}" class="note">the last ${shown.length} of ${groups.size}; the table has them all</text>`,
    );
    y += 18;
  }
  return y + 10;
}

/** The funnel as an SVG picture: overall, by day, by language, failures by step. */
export function renderSvg(funnel, { range = "all events" } = {}) {
  const out = [];
  let y = 34;
  out.push(
    `<text x="20" y="${y}" class="title">${xml(`Install funnel: ${funnel.machines} machines (${range})`)}</text>`,
  );
  y += 22;
  FUNNEL_STEPS.forEach((step, index) => {
    const x = 20 + index * 210;
    out.push(`<rect x="${x}" y="${y}" width="14" height="14" fill="${COLOURS[index]}"/>`);
    out.push(`<text x="${x + 20}" y="${y + 12}" class="label">${xml(step)}</text>`);
  });
  y += 40;

  // The whole funnel: one bar a step, on the scale of the opened machines.
  out.push(`<text x="20" y="${y}" class="heading">All machines</text>`);
  y += 14;
  const opened = Math.max(
    1,
    funnel.overall.OpenInstallationPackage,
    ...FUNNEL_STEPS.map((step) => funnel.overall[step]),
  );
  FUNNEL_STEPS.forEach((step, index) => {
    const count = funnel.overall[step];
    out.push(
      `<text x="${LABEL_WIDTH - 10}" y="${y + 17}" class="label" text-anchor="end">${xml(STEP_LABELS[step])}</text>`,
    );
    out.push(
      `<rect x="${LABEL_WIDTH}" y="${y}" width="${((BAR_WIDTH * count) / opened).toFixed(1)}" height="24" fill="${COLOURS[index]}"/>`,
    );
    out.push(
      `<text x="${LABEL_WIDTH + BAR_WIDTH + 8}" y="${y + 17}" class="value">${count} (${percent(count, funnel.overall.OpenInstallationPackage)})</text>`,
    );
    y += 30;
  });
  y += 24;
  y = groupedBars(out, y, "By day (first seen, UTC)", funnel.byDay) + 14;
  y = groupedBars(out, y, "By language (last used)", funnel.byLanguage) + 14;

  out.push(`<text x="20" y="${y}" class="heading">Failed installations by step (machines)</text>`);
  y += 14;
  const failed = Math.max(1, ...[...funnel.failures.values()].map((entry) => entry.machines));
  if (funnel.failures.size === 0) {
    out.push(`<text x="${LABEL_WIDTH}" y="${y + 12}" class="note">no failed installation</text>`);
    y += 24;
  }
  for (const [step, entry] of funnel.failures) {
    out.push(`<text x="${LABEL_WIDTH - 10}" y="${y + 13}" class="label" text-anchor="end">${xml(step)}</text>`);
    out.push(
      `<rect x="${LABEL_WIDTH}" y="${y}" width="${((BAR_WIDTH * entry.machines) / failed).toFixed(1)}" height="18" fill="${FAILURE_COLOUR}"/>`,
    );
    out.push(
      `<text x="${LABEL_WIDTH + BAR_WIDTH + 8}" y="${y + 13}" class="value">${entry.machines} (${entry.recovered} installed later)</text>`,
    );
    y += 24;
  }
  const height = y + 20;
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${height}" viewBox="0 0 ${WIDTH} ${height}" font-family="sans-serif">`,
    "<style>.title{font-size:18px;font-weight:bold;fill:#111}.heading{font-size:15px;font-weight:bold;fill:#222}" +
      ".label{font-size:12px;fill:#222}.value{font-size:12px;fill:#333}.note{font-size:12px;fill:#666;font-style:italic}</style>",
    `<rect width="${WIDTH}" height="${height}" fill="#fff"/>`,
    ...out,
    "</svg>",
    "",
  ].join("\n");
}

function settingsFile() {
  return resolve(process.env.INSTALLER_CONFIG ?? resolve(import.meta.dirname, "../config/settings.json"));
}

const DAY = /^\d{4}-\d\d-\d\d$/;

/** A day as the start of that day in eventTime's form; a full time is taken as written. */
function boundary(option, value) {
  if (value === undefined) return undefined;
  if (DAY.test(value)) return `${value}T00:00:00.000Z`;
  if (!Number.isNaN(Date.parse(value))) return new Date(value).toISOString();
  throw new Error(`--${option} must be a day (YYYY-MM-DD) or a time, not "${value}"`);
}

export async function main(argv = process.argv.slice(2), env = process.env) {
  const { values } = parseArgs({
    args: argv,
    options: { since: { type: "string" }, until: { type: "string" }, svg: { type: "string", default: "funnel.svg" } },
  });
  const since = boundary("since", values.since);
  const until = boundary("until", values.until);
  let settings = {};
  if (!env.PARSE_URL || !env.APP_ID)
    settings = JSON.parse(readFileSync(env.INSTALLER_CONFIG ?? settingsFile(), "utf8"));
  const url = env.PARSE_URL || settings.parse_server;
  const appId = env.APP_ID || settings.parse_application_id;
  if (!url || !appId)
    throw new Error("set PARSE_URL and APP_ID, or point INSTALLER_CONFIG at build settings that name them");
  const events = await fetchEvents({ url, appId, masterKey: env.MASTER_KEY, restKey: env.REST_API_KEY, since, until });
  const range = since || until ? `${values.since ?? "start"} to ${values.until ?? "now"}` : "all events";
  const funnel = computeFunnel(events);
  writeFileSync(values.svg, renderSvg(funnel, { range }));
  process.stdout.write(renderTable(funnel, { range }));
  process.stderr.write(`picture written to ${values.svg}\n`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  main().catch((error) => {
    process.stderr.write(`funnel: ${error.message}\n`);
    process.exit(1);
  });
}
