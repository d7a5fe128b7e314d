// Lighthouse on the site's three kinds of page in the mobile and desktop
// presets, and the time from a filter key or sort change to the next frame
// on the index, in Debian's Chromium. Prints Markdown tables; judges nothing.
//
//   node bench.mjs SITE_URL [LABEL=URL ...]
//
// Each extra LABEL=URL is another address of the same site (for example
// behind a compressing proxy) that Lighthouse measures as well.
// Environment: CHROMIUM (the executable, default chromium on PATH), RUNS
// (Lighthouse runs per page and preset, median reported, default 3),
// KEYS (the words typed into the filter, default "north woods"), ONLY
// ("filter" or "lighthouse" for one of the two).

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import lighthouse from "lighthouse";
import desktopConfig from "lighthouse/core/config/desktop-config.js";
import { chromium } from "playwright-core";

const [site, ...extra] = process.argv.slice(2);
if (!site) {
  console.error("usage: node bench.mjs SITE_URL [LABEL=URL ...]");
  process.exit(2);
}
const targets = [["as served", site], ...extra.map((arg) => arg.split(/=(.*)/s).slice(0, 2))];
const executablePath = process.env.CHROMIUM || "chromium";
const runs = Number(process.env.RUNS || 3);
const word = process.env.KEYS || "north woods";
const pages = ["/", "/stories/", "/user/login"];

// The flags this machine needs: no background traffic (its network is
// closed) and, as root only, no sandbox.
function chromeFlags() {
  const flags = [
    "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ];
  if (process.getuid?.() === 0) flags.push("--no-sandbox");
  return flags;
}

// One Chromium for every Lighthouse run; Lighthouse empties its cache and
// storage before each.
async function startChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), "tw-lighthouse-"));
  const child = spawn(executablePath,
    [...chromeFlags(), "--remote-debugging-port=0", `--user-data-dir=${profile}`, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("Chromium printed no DevTools port in 30 s")), 30_000);
    child.stderr.on("data", (chunk) => {
      seen += chunk;
      const match = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.once("exit", (code) => reject(new Error(`Chromium exited (${code}): ${seen}`)));
  });
  child.stderr.resume();
  return {
    port,
    async stop() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill();
      await exited;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function lighthouseRun(port, url, preset) {
  const flags = { port, output: "json", logLevel: "error",
    onlyCategories: ["performance", "accessibility", "best-practices", "seo"] };
  const result = await lighthouse(url, flags, preset === "desktop" ? desktopConfig : undefined);
  const { categories, audits } = result.lhr;
  const score = (name) => Math.round(categories[name].score * 100);
  return {
    performance: score("performance"),
    accessibility: score("accessibility"),
    bestPractices: score("best-practices"),
    seo: score("seo"),
    fcp: audits["first-contentful-paint"].numericValue,
    lcp: audits["largest-contentful-paint"].numericValue,
    tbt: audits["total-blocking-time"].numericValue,
    cls: audits["cumulative-layout-shift"].numericValue,
    elements: audits["dom-size"].numericValue,
    bytes: audits["total-byte-weight"].numericValue,
    failed: Object.values(audits)
      .filter((a) => a.score !== null && a.score < 1 && ["binary"].includes(a.scoreDisplayMode))
      .map((a) => a.id),
  };
}

async function lighthouseTable() {
  const chrome = await startChromium();
  const rows = [];
  try {
    for (const [label, base] of targets) {
      for (const preset of ["mobile", "desktop"]) {
        for (const page of pages) {
          const results = [];
          for (let i = 0; i < runs; i++) results.push(await lighthouseRun(chrome.port, new URL(page, base).href, preset));
          const m = (key) => median(results.map((r) => r[key]));
          const failed = [...new Set(results.flatMap((r) => r.failed))];
          rows.push(`| ${label} | ${preset} | ${page} | ${m("performance")} (${results.map((r) => r.performance).join(", ")}) | ` +
            `${m("accessibility")} | ${m("bestPractices")} | ${m("seo")} | ${(m("fcp") / 1000).toFixed(1)} s | ` +
            `${(m("lcp") / 1000).toFixed(1)} s | ${Math.round(m("tbt"))} ms | ${m("cls").toFixed(3)} | ` +
            `${Math.round(m("elements")).toLocaleString("en")} | ${Math.round(m("bytes") / 1024).toLocaleString("en")} KiB | ` +
            `${failed.join(", ") || "none"} |`);
          console.error(`ui bench: lighthouse ${label} ${preset} ${page} done`);
        }
      }
    }
  } finally {
    await chrome.stop();
  }
  console.log(`## Lighthouse 12 (median of ${runs} runs; performance of each run in brackets)\n`);
  console.log("| address | preset | page | performance | accessibility | best practices | SEO | FCP | LCP | TBT | CLS | elements | bytes | failed checks |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
  for (const row of rows) console.log(row);
  console.log();
}

// Runs in the page: for each step, the time from dispatching the event to
// the first task after the next frame has been rendered, and to the end of
// the frame in which the whole list has followed (it is aria-busy until
// then).
function timeEvents(steps) {
  const afterNextFrame = () => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  });
  const list = document.getElementById("pages");
  return (async () => {
    const frame = [];
    const done = [];
    for (const { id, value, type } of steps) {
      const control = document.getElementById(id);
      // As a reader's tap or click would, before the first key or choice.
      control.focus();
      await afterNextFrame();
      const start = performance.now();
      control.value = value;
      control.dispatchEvent(new Event(type, { bubbles: true }));
      await afterNextFrame();
      frame.push(performance.now() - start);
      while (list.hasAttribute("aria-busy")) await afterNextFrame();
      done.push(performance.now() - start);
    }
    return { frame, done };
  })();
}

async function filterTimings() {
  const browser = await chromium.launch({ executablePath, args: chromeFlags().filter((f) => !f.startsWith("--headless")) });
  const lines = [];
  try {
    const cases = [
      ["phone 390x844", { width: 390, height: 844 }, 1],
      ["phone 390x844, CPU 4x slower", { width: 390, height: 844 }, 4],
      ["desktop 1280x900", { width: 1280, height: 900 }, 1],
    ];
    for (const [label, viewport, slowdown] of cases) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      await page.goto(new URL("/", site).href, { waitUntil: "load" });
      const cards = await page.locator("#pages > li").count();
      const cdp = await context.newCDPSession(page);
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
      const keys = [...word].map((_, i) => ({ id: "list-filter", value: word.slice(0, i + 1), type: "input" }));
      const typed = await page.evaluate(timeEvents, keys);
      const cleared = await page.evaluate(timeEvents, [{ id: "list-filter", value: "", type: "input" }]);
      const sorts = await page.locator("#list-sort option").evaluateAll((all) => all.map((o) => o.value));
      // Each order from the one before it, then back to the archive's.
      const sortSteps = [...sorts.slice(1), sorts[0]].map((value) => ({ id: "list-sort", value, type: "change" }));
      const sorted = await page.evaluate(timeEvents, sortSteps);
      const ms = (t) => t.toFixed(0);
      lines.push(`| ${label} | ${cards.toLocaleString("en")} | ${ms(typed.frame[0])} | ${ms(median(typed.frame))} | ` +
        `${ms(Math.max(...typed.frame))} | ${ms(cleared.frame[0])} (${ms(cleared.done[0])}) | ` +
        `${sortSteps.map((s, i) => `${s.value} ${ms(sorted.frame[i])} (${ms(sorted.done[i])})`).join(", ")} |`);
      await context.close();
      console.error(`ui bench: filter timing ${label} done`);
    }
  } finally {
    await browser.close();
  }
  console.log(`## Filter and sort on the index: event to next frame, ms, and in brackets to the frame in which the whole list has followed (typing "${word}" one key at a time)\n`);
  console.log("| viewport | cards | first key | median key | slowest key | clearing | each sort |");
  console.log("|---|---|---|---|---|---|---|");
  for (const line of lines) console.log(line);
  console.log();
}

const only = process.env.ONLY;
if (only !== "lighthouse") await filterTimings();
if (only !== "filter") await lighthouseTable();
