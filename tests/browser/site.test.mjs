// Drives the running site in headless Chromium the way a reader does: lists,
// navigation, signing in and out, hostile names, and screenshots of the
// pages at phone and desktop widths in both colour schemes.
//
// run.sh starts the site and passes where it is:
//   TALEWELL_SITE         the site's base URL, e.g. http://127.0.0.1:8123
//   TALEWELL_CHROMIUM     the Chromium executable
//   TALEWELL_SCREENSHOTS  the folder screenshots are written to

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const site = requireEnv("TALEWELL_SITE");
const executablePath = requireEnv("TALEWELL_CHROMIUM");
const screenshots = requireEnv("TALEWELL_SCREENSHOTS");
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// The member the stand-in wiki knows; the sample archive makes Alice an admin.
const member = { name: "Alice", password: "secret", role: "admin" };

// Every wait is bounded by these, so a hung page fails its test instead of
// stalling the run.
const actionTimeout = 15_000;
const testTimeout = { timeout: 45_000 };

const widths = {
  phone: { width: 390, height: 844 },
  desktop: { width: 1280, height: 900 },
};

function requireEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this through tests/browser/run.sh`);
  return value;
}

// The hostile names come from the generator of the sample archive itself, so
// that the two cannot drift apart. Pages that are unpublished, unlisted or
// specific are left out of every list.
function hostileNames() {
  const script = `
import json, sys
sys.path.insert(0, "db")
import make_sample as s
sample = s.Sample(2000)
pages, _ = sample.pages(sample.tags())
hostile = [p for p in pages if p["name"] in s.HOSTILE_PAGES]
listed = lambda p: p["published"] and not p["unlisted"] and not p["specific"]
print(json.dumps({
    "listedPages": sorted({p["name"] for p in hostile if listed(p)}),
    "hiddenPages": sorted({p["name"] for p in hostile if not listed(p)}),
    "tags": [name for _, name in s.HOSTILE_TAGS],
}))`;
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script], { cwd: root, encoding: "utf8" }));
}

let browser;

before(async () => {
  browser = await chromium.launch({ executablePath, timeout: 30_000 });
});

after(async () => {
  await browser?.close();
});

// A fresh context per use: no cookies carry over. Everything that would show
// an injected script at work (or any other fault in a page) is recorded.
async function openPage({ viewport = widths.desktop, colorScheme = "light" } = {}) {
  const context = await browser.newContext({ viewport, colorScheme, reducedMotion: "reduce" });
  context.setDefaultTimeout(actionTimeout);
  context.setDefaultNavigationTimeout(actionTimeout);
  const trouble = [];
  context.on("dialog", async (dialog) => {
    trouble.push(`dialog (${dialog.type()}): ${dialog.message()}`);
    await dialog.dismiss().catch(() => {});
  });
  context.on("weberror", (error) => trouble.push(`script error: ${error.error().message}`));
  context.on("console", (message) => {
    if (message.type() === "error") trouble.push(`console error: ${message.text()}`);
  });
  const page = await context.newPage();
  return { context, page, trouble };
}

// Deferred scripts have run by DOMContentLoaded; only screenshots need to
// wait for the images as well.
async function visit(page, target, waitUntil = "domcontentloaded") {
  const response = await page.goto(new URL(target, site).href, { waitUntil });
  assert.ok(response, `no response for ${target}`);
  assert.equal(response.status(), 200, `status of ${target}`);
  return response;
}

const cardTitles = (page) => page.locator("#pages .card-title").allTextContents();
const cardCategories = (page) => page.locator("#pages .card-category").allTextContents();
const heading = (page) => page.locator("main h1").textContent();

async function shoot(page, name) {
  await page.waitForLoadState("load");
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), animations: "disabled" });
}

async function horizontalOverflow(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
}

// Checks that no markup from the archive's names or the reader's input made
// it into the page as elements, attributes or links.
async function assertNothingInjected(page, trouble) {
  assert.deepEqual(trouble, [], "a script ran or failed");
  const scripts = await page.locator("script").evaluateAll((all) => all.map((s) => s.getAttribute("src")));
  assert.ok(scripts.every((src) => src === "/ui/list.js"), `unexpected scripts: ${JSON.stringify(scripts)}`);
  const injected = await page.evaluate(() => ({
    images: document.querySelectorAll('img[src="x"]').length,
    handlers: [...document.querySelectorAll("*")].filter((el) =>
      [...el.attributes].some((a) => a.name.startsWith("on"))).length,
    markupInNames: document.querySelectorAll(
      ".card-title *, .card-author-name *, .card-tag .tag > :not(.tag-type), .alert-detail *").length,
    scriptLinks: [...document.querySelectorAll("a[href]")].filter((a) => a.protocol === "javascript:").length,
    headings: document.querySelectorAll("h1").length,
  }));
  assert.deepEqual(injected, { images: 0, handlers: 0, markupInNames: 0, scriptLinks: 0, headings: 1 });
}

describe("the index", () => {
  const hostile = hostileNames();
  let index;

  // The index lists the whole archive, which takes a browser a couple of
  // seconds to lay out, so the checks that only read it share one load.
  // The content coding of every response the index load brought, by path.
  const codings = new Map();

  before(async () => {
    index = await openPage();
    index.page.on("response", async (response) => {
      const headers = await response.allHeaders();
      codings.set(new URL(response.url()).pathname, {
        coding: headers["content-encoding"] ?? "",
        vary: headers["vary"] ?? "",
      });
    });
    await visit(index.page, "/", "load");
  });

  after(async () => {
    await index.context.close();
  });

  test("lists the archive, and its list script runs", testTimeout, async () => {
    const { page, trouble } = index;
    assert.match(await page.title(), /Velmor Archive/);
    assert.equal(await heading(page), "All pages");
    const count = await page.locator("#pages > li.card").count();
    assert.ok(count > 1000, `the index shows ${count} pages`);
    assert.equal(await page.locator(".list-count").textContent(), `${count} pages`);
    assert.equal(await page.locator('nav a.category[aria-current="page"]').textContent(), "All pages");
    assert.ok(await page.locator(".masthead a", { hasText: "Sign in" }).isVisible());
    // The filter controls stay hidden unless the list script ran.
    await page.locator("#list-tools").waitFor({ state: "visible" });
    assert.deepEqual(trouble, []);
  });

  test("arrives compressed: the page, its stylesheet and its script", testTimeout, async () => {
    for (const target of ["/", "/ui/site.css", "/ui/list.js"]) {
      const got = codings.get(target);
      assert.ok(got, `the index load did not fetch ${target}`);
      assert.match(got.coding, /^(gzip|zstd)$/, `Content-Encoding of ${target}`);
      assert.match(got.vary, /accept-encoding/i, `Vary of ${target}`);
    }
  });

  test("shows hostile page and tag names as text and runs nothing", testTimeout, async () => {
    const { page, trouble } = index;
    assert.ok(hostile.listedPages.length >= 2, "the sample lists too few hostile pages to tell");
    const titles = new Set(await cardTitles(page));
    for (const name of hostile.listedPages) assert.ok(titles.has(name), `no card is titled ${JSON.stringify(name)}`);
    for (const name of hostile.hiddenPages) assert.ok(!titles.has(name), `${JSON.stringify(name)} is listed`);
    const tags = await page.locator("#pages .card-tag .tag").allTextContents();
    const shown = hostile.tags.filter((name) => tags.some((t) => t.endsWith(` ${name}`)));
    assert.ok(shown.length >= 2, `hostile primary tags shown: ${JSON.stringify(shown)}`);
    await assertNothingInjected(page, trouble);
  });

  test("a hostile tag's link opens that tag's list, which runs nothing", testTimeout, async () => {
    // A name with "/" in it cannot be reached through its link; take one without.
    const name = hostile.tags.find((n) => !n.includes("/") && n.includes("<"));
    const href = await index.page.locator("#pages .card-tag a.tag").filter({ hasText: name }).first().getAttribute("href");
    const { context, page, trouble } = await openPage();
    try {
      await visit(page, href);
      const tags = await page.locator("#pages .card-tag .tag").allTextContents();
      assert.ok(tags.some((t) => t.endsWith(` ${name}`)), `no page on ${href} shows the tag`);
      await assertNothingInjected(page, trouble);
    } finally {
      await context.close();
    }
  });

  test("screenshots at phone and desktop widths, light and dark", testTimeout, async () => {
    const { page, trouble } = index;
    const backgrounds = {};
    for (const [width, viewport] of Object.entries(widths)) {
      await page.setViewportSize(viewport);
      for (const colorScheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme });
        const overflow = await horizontalOverflow(page);
        assert.ok(overflow <= 0, `the index is ${overflow}px wider than a ${width} screen`);
        backgrounds[`${width} ${colorScheme}`] =
          await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        await shoot(page, `index-${width}-${colorScheme}`);
      }
    }
    assert.notEqual(backgrounds["phone light"], backgrounds["phone dark"], "the dark scheme changes nothing");
    assert.equal(backgrounds["desktop dark"], backgrounds["phone dark"]);
    assert.deepEqual(trouble, []);
  });

  // Last, because it leaves the shared page.
  test("a category link in the navigation opens that category's list", testTimeout, async () => {
    const { page, trouble } = index;
    const all = await page.locator("#pages > li.card").count();
    await page.locator("nav.categories a.category", { hasText: "Stories" }).click();
    await page.waitForURL(new URL("/stories/", site).href, { waitUntil: "domcontentloaded" });
    assert.equal(await heading(page), "Stories");
    assert.equal(await page.locator('nav a.category[aria-current="page"]').textContent(), "Stories");
    const categories = await cardCategories(page);
    assert.ok(categories.length > 0 && categories.length < all, `${categories.length} stories of ${all} pages`);
    assert.deepEqual([...new Set(categories)], ["Story"]);
    assert.deepEqual(trouble, []);
  });
});

describe("navigation", () => {
  test("a primary-tag link opens a list that holds the page it was on", testTimeout, async () => {
    const { context, page, trouble } = await openPage();
    try {
      await visit(page, "/stories/");
      const stories = await page.locator("#pages > li.card").count();
      const card = page.locator("#pages > li.card").filter({ has: page.locator("a.tag") }).first();
      const title = await card.locator(".card-title").textContent();
      const link = card.locator("a.tag");
      const href = await link.getAttribute("href");
      assert.match(href, /^\/stories\/[^/]+$/);
      await link.click();
      await page.waitForURL(new URL(href, site).href, { waitUntil: "domcontentloaded" });
      assert.equal(await heading(page), "Stories");
      const titles = await cardTitles(page);
      assert.ok(titles.includes(title), `"${title}" is missing from ${href}`);
      assert.ok(titles.length < stories, `${href} lists all ${stories} stories`);
      assert.deepEqual([...new Set(await cardCategories(page))], ["Story"]);
      assert.deepEqual(trouble, []);
    } finally {
      await context.close();
    }
  });
});

describe("signing in", () => {
  const signIn = async (page, name, password) => {
    await page.locator("#username").fill(name);
    await page.locator("#password").fill(password);
    await page.locator(".signin-form button[type=submit]").click();
  };

  test("a member signs in through the form, sees name and role, and signs out", testTimeout, async () => {
    const { context, page, trouble } = await openPage();
    try {
      await visit(page, "/news/");
      await page.locator(".masthead a", { hasText: "Sign in" }).click();
      await page.waitForURL(new URL("/user/login", site).href, { waitUntil: "domcontentloaded" });
      await shoot(page, "login-desktop");
      await signIn(page, member.name, member.password);
      await page.waitForURL(new URL("/", site).href, { waitUntil: "domcontentloaded" });
      assert.equal(await page.locator(".masthead .account-name").textContent(), member.name);
      assert.equal(await page.locator(".masthead .account-role").textContent(), member.role);

      // The session holds from page to page.
      await visit(page, "/news/");
      assert.equal(await page.locator(".masthead .account-name").textContent(), member.name);
      await shoot(page, "signed-in-desktop");

      await page.locator(".masthead form.account-out button").click();
      await page.waitForURL(new URL("/", site).href, { waitUntil: "domcontentloaded" });
      await page.locator(".masthead a", { hasText: "Sign in" }).waitFor();
      assert.equal(await page.locator(".masthead .account-name").count(), 0);
      await visit(page, "/user/login");
      assert.equal(await page.locator(".masthead .account-name").count(), 0, "signed in again after signing out");
      assert.deepEqual(trouble, []);
    } finally {
      await context.close();
    }
  });

  test("a wrong password keeps the reader signed out and says so", testTimeout, async () => {
    const { context, page, trouble } = await openPage({ viewport: widths.phone });
    try {
      await visit(page, "/user/login");
      const overflow = await horizontalOverflow(page);
      assert.ok(overflow <= 0, `the sign-in page is ${overflow}px wider than a phone screen`);
      await shoot(page, "login-phone");
      await signIn(page, member.name, "not the password");
      await page.locator(".signin .alert").waitFor();
      assert.equal(await page.locator("#username").inputValue(), member.name);
      assert.equal(await page.locator("#password").inputValue(), "");
      assert.equal(await page.locator(".masthead .account-name").count(), 0);
      await shoot(page, "login-phone-failed");
      assert.deepEqual(trouble, []);
    } finally {
      await context.close();
    }
  });

  test("a hostile user name echoed by the form runs nothing", testTimeout, async () => {
    const { context, page, trouble } = await openPage();
    try {
      const name = '"><script>alert("name")</script><img src=x onerror=alert(2)>';
      await visit(page, "/user/login");
      await signIn(page, name, "whatever");
      await page.locator(".signin .alert").waitFor();
      assert.equal(await page.locator("#username").inputValue(), name);
      await assertNothingInjected(page, trouble);
    } finally {
      await context.close();
    }
  });
});
