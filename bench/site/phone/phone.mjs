// The phone figures of bench/site/scale.sh for a running site: the index
// loaded on an emulated phone (390x844, 4x slower CPU) in Debian's
// Chromium, the slowest key of a filter word typed into it, and
// Lighthouse's mobile performance score of the index and of a tag list.
//
//   node phone.mjs BASE_URL TAG_PATH
//
// Prints one line: load seconds, worst key in ms, the two scores; "-" for a
// figure that could not be had (a page that never loads within 60 s).
import { execFile } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { chromium } from "playwright-core";

const [base, tagPath] = process.argv.slice(2);
if (!base || !tagPath) throw new Error("usage: node phone.mjs BASE_URL TAG_PATH");
const executablePath = process.env.CHROME_PATH || "/usr/bin/chromium";
const here = path.dirname(fileURLToPath(import.meta.url));
const patience = 60_000;

// Load: from the start of navigation to the end of the load event. Keys:
// from each keydown to the frame after it has been handled.
async function phone() {
  const browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
  try {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    await page.goto(new URL("/", base).href, { waitUntil: "load", timeout: patience });
    const load = await page.evaluate(() => {
      const [nav] = performance.getEntriesByType("navigation");
      return nav.loadEventEnd / 1000;
    });
    await page.evaluate(() => {
      window.keyTimes = [];
      document.addEventListener("keydown", () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - start), 0));
      }, true);
    });
    await page.locator("#list-filter").click();
    // Two words of the sample's page names, one key at a time.
    await page.keyboard.type("storm ledger", { delay: 300 });
    await page.waitForTimeout(1000);
    const keys = await page.evaluate(() => window.keyTimes);
    return [load.toFixed(1), Math.round(Math.max(...keys)).toString()];
  } catch (error) {
    process.stderr.write(`phone.mjs: ${error.message.split("\n")[0]}\n`);
    return ["-", "-"];
  } finally {
    await browser.close();
  }
}

// Lighthouse's own mobile defaults: a mid-range phone, simulated slow 4G and
// a 4x slower CPU.
async function lighthouse(target) {
  try {
    const { stdout } = await promisify(execFile)(
      path.join(here, "node_modules/.bin/lighthouse"),
      [new URL(target, base).href, "--only-categories=performance", "--output=json", "--quiet",
       `--max-wait-for-load=${patience}`, "--chrome-flags=--headless=new --no-sandbox"],
      { env: { ...process.env, CHROME_PATH: executablePath }, maxBuffer: 256 << 20, timeout: 3 * patience });
    const score = JSON.parse(stdout).categories.performance.score;
    return score === null ? "-" : Math.round(score * 100).toString();
  } catch (error) {
    process.stderr.write(`phone.mjs: lighthouse ${target}: ${error.message.split("\n")[0]}\n`);
    return "-";
  }
}

const figures = [...(await phone()), await lighthouse("/"), await lighthouse(tagPath)];
console.log(figures.join(" "));
