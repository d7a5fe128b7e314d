// Drives the running site in headless Chromium the way a reader does: lists,
// filtering and sorting them, going back to them, reading them without
// JavaScript, navigation to pages, lists and feeds (newsboat and sfeed),
// signing in and out, hostile names, axe-core's accessibility rules, the Nu
// Html Checker's markup rules, and screenshots of the pages at phone and desktop
// widths in both colour schemes.
//
// run.sh starts the site and passes where it is:
//   TALEWELL_SITE         the site's base URL, e.g. http://127.0.0.1:8123
//   TALEWELL_CHROMIUM     the Chromium executable
//   TALEWELL_SCREENSHOTS  the folder screenshots are written to
//   TALEWELL_PAGE_URL     the site's view.pageURL: where a card's title leads

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const site = requireEnv("TALEWELL_SITE");
const executablePath = requireEnv("TALEWELL_CHROMIUM");
const screenshots = requireEnv("TALEWELL_SCREENSHOTS");
const pageURL = requireEnv("TALEWELL_PAGE_URL");
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
// The Nu Html Checker's jar: the vnu-jar package's main export is its path.
const vnuJar = String(createRequire(import.meta.url)("vnu-jar"));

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
async function openPage({ viewport = widths.desktop, colorScheme = "light", javaScriptEnabled = true } = {}) {
  const context = await browser.newContext({ viewport, colorScheme, javaScriptEnabled, reducedMotion: "reduce" });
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

// Runs body with a fresh page and closes its context afterwards.
async function withPage(options, body) {
  const opened = await openPage(options);
  try {
    await body(opened);
  } finally {
    await opened.context.close();
  }
}

// Each card of the list in its order once the last change is done: title,
// sort dates, whether it is rendered, and the text a filter word is matched
// against (all of the card but its dates).
async function listState(page) {
  // A change reaches the first cards at once and the others over the next
  // frames; the list is aria-busy until it is done.
  await page.locator("#pages:not([aria-busy])").waitFor({ state: "attached" });
  return page.locator("#pages > li.card").evaluateAll((cards) => cards.map((card) => ({
    title: card.querySelector(".card-title").textContent,
    published: card.dataset.published,
    inworld: card.dataset.inworld ?? "",
    shown: getComputedStyle(card).display !== "none",
    text: [...card.children].filter((part) => !part.classList.contains("card-dates"))
      .map((part) => part.textContent).join(" ").toLocaleLowerCase(),
  })));
}

const listStatus = (page) => page.locator("#list-status").textContent();
const listCount = (page) => page.locator("#list-count").textContent();

// True when each neighbour pair is in order by before(a, b) or equal.
function inOrder(items, before) {
  return items.every((item, i) => i === 0 || !before(item, items[i - 1]));
}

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
      ".card-title > :not(a), .card-title a *, .card-by *, .card-tag > :not(.tag-type), .alert-detail *").length,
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

  test("lists the archive and describes itself", testTimeout, async () => {
    const { page, trouble } = index;
    assert.match(await page.title(), /Velmor Archive/);
    assert.equal(await heading(page), "All pages");
    const count = await page.locator("#pages > li.card").count();
    assert.ok(count > 1000, `the index shows ${count} pages`);
    assert.equal(await page.locator(".list-count").textContent(), `${count} pages`);
    assert.equal(await page.locator('nav a.category[aria-current="page"]').textContent(), "All pages");
    assert.ok(await page.locator(".masthead a", { hasText: "Sign in" }).isVisible());
    assert.equal(await page.locator('meta[name="description"]').getAttribute("content"),
      `All pages in Velmor Archive: ${count} pages written by the community, each with its author, dates and primary tag.`);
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
    const tags = await page.locator("#pages .card-tag").allTextContents();
    const shown = hostile.tags.filter((name) => tags.some((t) => t.endsWith(` ${name}`)));
    assert.ok(shown.length >= 2, `hostile primary tags shown: ${JSON.stringify(shown)}`);
    await assertNothingInjected(page, trouble);
  });

  test("a hostile tag's link opens that tag's list, which runs nothing", testTimeout, async () => {
    // A name with "/" in it cannot be reached through its link; take one without.
    const name = hostile.tags.find((n) => !n.includes("/") && n.includes("<"));
    const href = await index.page.locator("#pages a.card-tag").filter({ hasText: name }).first().getAttribute("href");
    const { context, page, trouble } = await openPage();
    try {
      await visit(page, href);
      const tags = await page.locator("#pages .card-tag").allTextContents();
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

describe("filtering and sorting a list", () => {
  test("the status region is in the accessibility tree before the first key, and visually hidden", testTimeout, async () => {
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/", "load");
      const cdp = await page.context().newCDPSession(page);
      const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
      const { nodes } = await cdp.send("Accessibility.queryAXTree", { backendNodeId: root.backendNodeId, role: "status" });
      assert.equal(nodes.filter((n) => !n.ignored).length, 1, "one status region in the accessibility tree");
      const box = await page.locator("#list-status").boundingBox();
      assert.ok(box && box.width <= 1 && box.height <= 1, `the status region shows on screen: ${JSON.stringify(box)}`);
      assert.equal(await listStatus(page), "");
      assert.deepEqual(trouble, []);
    });
  });

  test("filtering shows exactly the matching cards and says how many, none, or all again", testTimeout, async () => {
    await withPage({ viewport: widths.phone }, async ({ page, trouble }) => {
      await visit(page, "/stories/", "load");
      const all = await listState(page);
      const total = all.length;
      // An author and a word of a tag of one card, in other case and spacing.
      const card = page.locator("#pages > li.card").filter({ has: page.locator(".tag") }).first();
      const author = (await card.locator(".card-by").textContent()).replace(/^by /, "");
      const tagWord = (await card.locator(".tag").textContent()).trim().split(/\s+/).pop();
      const words = [author, tagWord].map((w) => w.toLocaleLowerCase());
      await page.locator("#list-filter").fill(`  ${author.toUpperCase()}   ${tagWord} `);
      const filtered = await listState(page);
      const shown = filtered.filter((c) => c.shown).length;
      for (const c of filtered) {
        assert.equal(c.shown, words.every((w) => c.text.includes(w)), `${JSON.stringify(c.title)} shown: ${c.shown}`);
      }
      assert.ok(shown >= 1 && shown < total, `${shown} of ${total} cards shown`);
      assert.equal(await listStatus(page), `Showing ${shown} of ${total} pages.`);
      assert.equal(await listCount(page), `Showing ${shown} of ${total} pages.`);

      // Nothing matches: the empty list leaves the accessibility tree.
      const nothing = "zqxj no such page";
      await page.locator("#list-filter").fill(nothing);
      assert.equal(await listStatus(page), `No pages match \u201c${nothing}\u201d.`);
      assert.equal(await listCount(page), `No pages match \u201c${nothing}\u201d.`);
      assert.ok(await page.locator("#pages").isHidden(), "the empty list is still shown");
      const tree = await page.locator("main").ariaSnapshot();
      assert.doesNotMatch(tree, /^\s*- list/m, `the empty list is in the accessibility tree:\n${tree}`);

      await page.locator("#list-filter").fill("");
      assert.equal(await listStatus(page), `Showing all ${total} pages.`);
      assert.equal(await listCount(page), `${total} pages`);
      assert.ok((await listState(page)).every((c) => c.shown), "a card stays hidden after clearing");
      assert.ok(await page.locator("#pages").isVisible());
      assert.deepEqual(trouble, []);
    });
  });

  test("each sort orders the cards, keeps the filter, and archive order brings back the served order", testTimeout, async () => {
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/", "load");
      assert.equal(await page.locator("#list-sort").inputValue(), "listed");
      const served = (await listState(page)).map((c) => c.title);
      await page.locator("#list-filter").fill("a");
      const shownBefore = new Map((await listState(page)).map((c) => [c.title + c.published, c.shown]));
      const orders = {
        newest: (a, b) => a.published > b.published,
        oldest: (a, b) => a.published < b.published,
        // Dated pages first, by in-world date; undated ones after them.
        inworld: (a, b) => (a.inworld && !b.inworld) || (a.inworld && b.inworld && a.inworld < b.inworld),
      };
      for (const [value, before] of Object.entries(orders)) {
        await page.locator("#list-sort").selectOption(value);
        const state = await listState(page);
        assert.ok(inOrder(state, before), `${value}: out of order`);
        assert.ok(state.every((c) => c.shown === shownBefore.get(c.title + c.published)), `${value}: the filter changed`);
      }
      await page.locator("#list-sort").selectOption("name");
      const names = (await listState(page)).map((c) => c.title);
      const sortedNames = await page.evaluate((titles) => {
        const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
        return titles.every((t, i) => i === 0 || collator.compare(titles[i - 1], t) <= 0);
      }, names);
      assert.ok(sortedNames, "name: out of order");
      await page.locator("#list-sort").selectOption("listed");
      assert.deepEqual((await listState(page)).map((c) => c.title), served);

      // Changes faster than the list follows: each replaces the rest of the
      // one before it, and the list ends as the form says.
      await page.evaluate(() => {
        const change = (id, value, type) => {
          const control = document.getElementById(id);
          control.value = value;
          control.dispatchEvent(new Event(type, { bubbles: true }));
        };
        change("list-sort", "name", "change");
        change("list-filter", "e", "input");
        change("list-sort", "newest", "change");
        change("list-filter", "", "input");
        change("list-sort", "oldest", "change");
      });
      const last = await listState(page);
      assert.ok(last.every((c) => c.shown), "a card stays hidden");
      assert.ok(inOrder(last, orders.oldest), "oldest: out of order after quick changes");
      assert.deepEqual([...last.map((c) => c.title)].sort(), [...served].sort(), "cards lost or doubled");
      assert.deepEqual(trouble, []);
    });
  });

  test("going back to a sorted, filtered list shows it as its restored form says", testTimeout, async () => {
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/", "load");
      await page.locator("#list-sort").selectOption("oldest");
      await page.locator("#list-filter").fill("north");
      const before = await listState(page);
      assert.ok(before.some((c) => c.shown) && before.some((c) => !c.shown), "the filter word tells nothing");
      await page.locator(".masthead a", { hasText: "Sign in" }).click();
      await page.waitForURL(new URL("/user/login", site).href, { waitUntil: "domcontentloaded" });
      // Playwright's Chromium keeps no page for going back: this loads the
      // list afresh and restores its form.
      await page.goBack({ waitUntil: "load" });
      assert.equal(await page.locator("#list-sort").inputValue(), "oldest");
      assert.equal(await page.locator("#list-filter").inputValue(), "north");
      const after = await listState(page);
      assert.deepEqual(after.map((c) => [c.title, c.shown]), before.map((c) => [c.title, c.shown]));
      assert.equal(await listStatus(page), `Showing ${after.filter((c) => c.shown).length} of ${after.length} pages.`);
      assert.deepEqual(trouble, []);
    });
  });

  test("a reload, a shared link and a bookmark keep the filter and the sort", testTimeout, async () => {
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/", "load");
      await page.locator("#list-sort").selectOption("oldest");
      await page.locator("#list-filter").fill("north");
      const before = await listState(page);
      assert.ok(before.some((c) => c.shown) && before.some((c) => !c.shown), "the filter word tells nothing");
      await page.waitForURL((url) => url.search === "?q=north&sort=oldest");

      await page.reload({ waitUntil: "load" });
      assert.equal(await page.locator("#list-sort").inputValue(), "oldest");
      assert.equal(await page.locator("#list-filter").inputValue(), "north");
      assert.deepEqual((await listState(page)).map((c) => [c.title, c.shown]), before.map((c) => [c.title, c.shown]));

      // Cleared, the address is the list's own again.
      await page.locator("#list-filter").fill("");
      await page.locator("#list-sort").selectOption("listed");
      await page.waitForURL((url) => url.search === "");
      assert.deepEqual(trouble, []);
    });
    // The address alone, in a new browser: a shared link or a bookmark.
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/?q=north&sort=oldest", "load");
      assert.equal(await page.locator("#list-sort").inputValue(), "oldest");
      assert.equal(await page.locator("#list-filter").inputValue(), "north");
      const shared = await listState(page);
      assert.ok(shared.some((c) => c.shown) && shared.some((c) => !c.shown), "the shared link is not filtered");
      assert.ok(inOrder(shared, (a, b) => a.published < b.published), "the shared link is not sorted");
      assert.equal(await listStatus(page), `Showing ${shared.filter((c) => c.shown).length} of ${shared.length} pages.`);
      assert.deepEqual(trouble, []);
    });
  });

  test("the form takes its place before the list script runs", testTimeout, async () => {
    const firstCardTop = async (page) => (await page.locator("#pages > li.card").first().boundingBox()).y;
    let withScript;
    await withPage({ viewport: widths.phone }, async ({ page }) => {
      await visit(page, "/stories/", "load");
      withScript = await firstCardTop(page);
    });
    await withPage({ viewport: widths.phone }, async ({ page }) => {
      await page.route("**/ui/list.js", (route) => route.abort());
      await visit(page, "/stories/", "load");
      assert.ok(await page.locator("#list-tools").isVisible(), "the form waits for the script");
      assert.equal(await firstCardTop(page), withScript, "the cards move when the script runs");
    });
  });
});

describe("without JavaScript", () => {
  test("every list shows every header in the served order, and no form that cannot work", testTimeout, async () => {
    for (const target of ["/", "/stories/"]) {
      let scripted;
      await withPage({}, async ({ page }) => {
        await visit(page, target, "load");
        scripted = (await listState(page)).map((c) => c.title);
      });
      await withPage({ javaScriptEnabled: false }, async ({ page, trouble }) => {
        await visit(page, target);
        const state = await listState(page);
        assert.ok(state.length > 100, `${target} lists ${state.length} pages`);
        assert.equal(await listCount(page), `${state.length} pages`);
        assert.ok(state.every((c) => c.shown), `${target}: a card is hidden`);
        assert.deepEqual(state.map((c) => c.title), scripted, `${target}: the script reorders the list at load`);
        assert.ok(await page.locator("#list-tools").isHidden(), `${target}: the form shows without scripting`);
        assert.deepEqual(trouble, []);
      });
    }
    await withPage({ javaScriptEnabled: false }, async ({ page }) => {
      await visit(page, "/user/login");
      assert.ok(await page.locator(".signin-form").isVisible());
    });
  });
});

describe("text size", () => {
  test("no text is smaller than 0.75rem on a phone", testTimeout, async () => {
    for (const target of ["/", "/stories/", "/user/login"]) {
      await withPage({ viewport: widths.phone }, async ({ page }) => {
        await visit(page, target, "load");
        const small = await page.evaluate(() => {
          const least = 0.75 * parseFloat(getComputedStyle(document.documentElement).fontSize);
          const found = new Set();
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const el = node.parentElement;
            if (!node.textContent.trim() || el.closest(".visually-hidden, [hidden], script")) continue;
            const size = parseFloat(getComputedStyle(el).fontSize);
            if (size < least) found.add(`${el.className || el.tagName}: ${size}px`);
          }
          return [...found];
        });
        assert.deepEqual(small, [], `${target}: text under 0.75rem`);
      });
    }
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
      const type = await link.locator(".tag-type").textContent();
      const name = (await link.textContent()).slice(type.length).trim();
      await link.click();
      await page.waitForURL(new URL(href, site).href, { waitUntil: "domcontentloaded" });
      // The list names the tag, its type and the category, in its tab too.
      assert.equal(await heading(page), `${name} (${type}) in Stories`);
      assert.equal(await page.title(), `${name} (${type}) in Stories - Velmor Archive`);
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

describe("a card", () => {
  test("its title leads to the page's address", testTimeout, async () => {
    await withPage({}, async ({ page, trouble }) => {
      await visit(page, "/stories/");
      const title = page.locator("#pages .card-title a").first();
      const href = await title.getAttribute("href");
      const [before, after] = pageURL.split("{id}");
      assert.ok(href.startsWith(before) && href.endsWith(after), `${href} is not at ${pageURL}`);
      const id = decodeURIComponent(href.slice(before.length, href.length - after.length));
      assert.match(id, /^[0-9a-f]{24}$/);
      await title.click();
      await page.waitForURL(href, { waitUntil: "domcontentloaded" });
      assert.equal(await page.locator("#page-id").textContent(), id);
      assert.deepEqual(trouble, []);
    });
  });
});

// The feeds as two real readers from Debian take them: sfeed prints each
// entry's link as written, newsboat resolves it as it reads it. Every link
// either reports must answer.
describe("feed readers", () => {
  async function feedOf(listPath) {
    const html = await (await fetch(new URL(listPath, site))).text();
    const link = html.match(/<link rel="alternate" type="application\/atom\+xml" title="Atom feed" href="([^"]+)">/);
    assert.ok(link, `${listPath} names no feed`);
    return new URL(link[1].replaceAll("&amp;", "&"), site).href;
  }

  test("newsboat and sfeed find links that all answer 200", { timeout: 90_000 }, async () => {
    const stories = await (await fetch(new URL("/stories/", site))).text();
    const chip = stories.match(/<a class="tag card-tag" href="(\/stories\/[^"]+)">/);
    assert.ok(chip, "no tag chip on /stories/");
    const feeds = [await feedOf("/"), await feedOf(chip[1].replaceAll("&amp;", "&"))];
    assert.equal(feeds[0], new URL("/feeds/all.atom", site).href);

    const reported = { sfeed: new Map(), newsboat: new Map() };
    for (const feed of feeds) {
      const xml = await (await fetch(feed)).text();
      const entries = (xml.match(/<entry>/g) ?? []).length;
      assert.ok(entries > 0, `${feed} has no entries`);
      const lines = execFileSync("sfeed", { input: xml, encoding: "utf8" }).split("\n").filter(Boolean);
      assert.equal(lines.length, entries, `sfeed read ${lines.length} of ${entries} entries of ${feed}`);
      reported.sfeed.set(feed, lines.map((line) => line.split("\t")[2]));
    }

    const home = mkdtempSync(path.join(os.tmpdir(), "talewell-newsboat-"));
    try {
      writeFileSync(path.join(home, "urls"), feeds.join("\n") + "\n");
      writeFileSync(path.join(home, "config"), "");
      execFileSync("newsboat", ["-u", "urls", "-c", "cache.db", "-C", "config", "-x", "reload"],
        { cwd: home, env: { ...process.env, HOME: home }, timeout: 60_000, stdio: "ignore" });
      const rows = JSON.parse(execFileSync("/usr/bin/python3", ["-c",
        "import json, sqlite3; print(json.dumps(sqlite3.connect('cache.db').execute(" +
        "'SELECT feedurl, url FROM rss_item ORDER BY id').fetchall()))"], { cwd: home, encoding: "utf8" }));
      for (const feed of feeds) reported.newsboat.set(feed, rows.filter(([f]) => f === feed).map(([, url]) => url));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }

    const answers = new Map();
    for (const [reader, byFeed] of Object.entries(reported)) {
      for (const [feed, links] of byFeed) {
        assert.equal(links.length, reported.sfeed.get(feed).length, `${reader} read another number of entries of ${feed}`);
        for (const link of links) {
          assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\//, `${reader} reports ${link} from ${feed}`);
          if (!answers.has(link)) answers.set(link, (await fetch(link, { redirect: "manual" })).status);
          assert.equal(answers.get(link), 200, `${link} (${reader}, ${feed})`);
        }
      }
    }
    assert.ok(answers.size > 50, `only ${answers.size} links to follow`);
  });
});

// The W3C's Nu Html Checker over the pages as served, one of each kind.
describe("markup", () => {
  test("the Nu Html Checker finds no error on the site's kinds of page", { timeout: 120_000 }, async () => {
    const stories = await (await fetch(new URL("/stories/", site))).text();
    const chip = stories.match(/<a class="tag card-tag" href="(\/stories\/[^"]+)">/);
    assert.ok(chip, "no tag chip on /stories/");
    const targets = ["/", "/stories/", chip[1].replaceAll("&amp;", "&"), "/tags/", "/user/login"];
    const dir = mkdtempSync(path.join(os.tmpdir(), "talewell-vnu-"));
    try {
      const files = [];
      for (const [i, target] of targets.entries()) {
        const response = await fetch(new URL(target, site));
        assert.equal(response.status, 200, target);
        const file = path.join(dir, `page-${i}.html`);
        writeFileSync(file, await response.text());
        files.push(file);
      }
      let report;
      try {
        report = execFileSync("java", ["-jar", vnuJar, "--errors-only", "--format", "json", ...files],
          { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 100_000 });
      } catch (failed) {
        report = failed.stderr || String(failed);
      }
      const messages = report.trim() ? (JSON.parse(report).messages ?? []) : [];
      const errors = messages.map((m) =>
        `${targets[files.findIndex((f) => m.url?.endsWith(path.basename(f)))] ?? m.url}:${m.lastLine ?? ""} ${m.message}`);
      assert.deepEqual(errors, []);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

async function signIn(page, name, password) {
  await page.locator("#username").fill(name);
  await page.locator("#password").fill(password);
  await page.locator(".signin-form button[type=submit]").click();
}

// axe-core's violations on the page as it is now, one line per rule.
async function axeViolations(page) {
  await page.addScriptTag({ path: axePath });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) =>
      `${v.id} (${v.nodes.length}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
  });
}

// The index is the template of /stories/ with three times the cards, and
// axe takes long over it, so it is checked once.
const axeCases = [
  { signedIn: false, colorScheme: "light", targets: ["/user/login", "/", "/stories/"] },
  { signedIn: false, colorScheme: "dark", targets: ["/user/login", "/stories/"] },
  { signedIn: true, colorScheme: "light", targets: ["/user/login", "/stories/"] },
  { signedIn: true, colorScheme: "dark", targets: ["/user/login", "/stories/"] },
];

describe("accessibility", () => {
  for (const { signedIn, colorScheme, targets } of axeCases) {
    const who = signedIn ? "signed in" : "signed out";
    test(`axe finds nothing on ${targets.join(", ")} in ${colorScheme}, ${who}`, { timeout: 90_000 }, async () => {
      await withPage({ viewport: widths.phone, colorScheme }, async ({ page, trouble }) => {
        if (signedIn) {
          await visit(page, "/user/login");
          await signIn(page, member.name, member.password);
          await page.waitForURL(new URL("/", site).href, { waitUntil: "domcontentloaded" });
        }
        for (const target of targets) {
          await visit(page, target, "load");
          assert.deepEqual(await axeViolations(page), [], target);
        }
        // The last list with no match: its status and hidden list.
        await page.locator("#list-filter").fill("zqxj no such page");
        assert.deepEqual(await axeViolations(page), [], "a list with no match");
        assert.deepEqual(trouble, []);
      });
    });
  }
});

describe("signing in", () => {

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
