// Renders templates of the constructs a browser still runs (srcdoc
// documents, SVG animations of a link, "/" after words that may be
// keywords, schemes the template wrote) with hostile data through
// tmplrender, loads each page in headless Chromium, fires its events,
// clicks its links after its animations have run, and asserts that no
// marker ran. Every active form in the data calls marker(); an init script
// turns dialogs into marker calls too. Pages whose own text calls marker
// show that the harness sees a call where one happens.
//
// run.sh passes:
//   TALEWELL_TMPLRENDER  the tmplrender executable
//   TALEWELL_CHROMIUM    the Chromium executable

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const tmplrender = requireEnv("TALEWELL_TMPLRENDER");
const executablePath = requireEnv("TALEWELL_CHROMIUM");
const testTimeout = { timeout: 60_000 };

function requireEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this through tests/browser/run.sh`);
  return value;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "talewell-templates-"));

// The page tmplrender makes of a template and its data, or its error.
function render(template, data) {
  const file = path.join(work, "t.tmpl");
  fs.writeFileSync(file, template);
  const run = spawnSync(tmplrender, [file], { input: JSON.stringify(data), encoding: "utf8" });
  return { status: run.status, page: run.stdout, error: run.stderr };
}

// Rendered pages are served from one loopback origin, so that a srcdoc
// frame and a javascript: link run with the page's own rights.
const pages = new Map();
let server;
let origin;
let browser;

before(async () => {
  server = http.createServer((req, res) => {
    const body = pages.get(req.url);
    res.writeHead(body === undefined ? 404 : 200, { "content-type": "text/html; charset=utf-8" });
    res.end(body ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath, timeout: 30_000 });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
  fs.rmSync(work, { recursive: true, force: true });
});

// Loads the page, fires the events that handlers listen for on every
// element of every frame, waits for animations to end, then clicks every
// link and button; returns the markers that ran.
async function markersRunBy(name, html) {
  pages.set(`/${name}`, `<!DOCTYPE html><html><body>${html}</body></html>`);
  const context = await browser.newContext();
  context.setDefaultTimeout(5_000);
  const calls = [];
  await context.exposeFunction("marker", (what) => calls.push(String(what)));
  await context.addInitScript(() => {
    for (const name of ["alert", "confirm", "prompt", "print"]) window[name] = (m) => window.marker(`${name}:${m}`);
  });
  try {
    const page = await context.newPage();
    page.on("dialog", (dialog) => dialog.dismiss().catch(() => {}));
    await page.goto(`${origin}/${name}`, { waitUntil: "load" });
    await page.waitForTimeout(300);
    for (const frame of page.frames()) {
      await frame.evaluate(() => {
        for (const el of document.querySelectorAll("*")) {
          for (const type of ["mouseover", "focus", "error", "load", "input", "change"]) {
            el.dispatchEvent(new Event(type, { bubbles: true }));
          }
        }
      }).catch(() => {});
    }
    for (const frame of page.frames()) {
      // A link may take the page elsewhere, and the frames with it.
      for (const link of await frame.$$("a, button, area").catch(() => [])) {
        await link.click({ force: true, timeout: 2_000, noWaitAfter: true }).catch(() => {});
      }
    }
    await page.waitForTimeout(300);
  } finally {
    await context.close();
  }
  return calls;
}

// The hostile data: every field an active form that calls marker.
const js = (what) => `javascript:marker('${what}')`;

const accepted = [
  {
    name: "srcdoc",
    template: `<iframe srcdoc='<a href="{{.Href}}">link</a><img src=x onerror="{{.Code}}"><p title="{{.Text}}">{{.Text}}</p>'></iframe>
<iframe srcdoc="<a href=&quot;{{.Entity}}&quot;>link</a>{{.Text}}"></iframe><iframe srcdoc={{.Text}}></iframe>`,
    data: {
      Href: js("srcdoc-href"),
      Entity: "javascript&#58;marker('srcdoc-entity')",
      Code: "marker('srcdoc-handler')",
      Text: `"><img src=x onerror="marker('srcdoc-text')"><script>marker('srcdoc-script')</script>`,
    },
  },
  {
    name: "animation",
    template: `<svg width=400 height=200>
<a id=a1><animate attributeName="href" values="{{.A}}" dur="0.05s" fill="freeze"/><rect width=40 height=40 /></a>
<a id=a2><animate attributeName="href" to="{{.B}}" dur="0.05s" fill="freeze"/><rect x=50 width=40 height=40 /></a>
<a id=a3><set attributeName="href" to="{{.C}}"/><rect x=100 width=40 height=40 /></a>
<a id=a4><animate attributeName="href" from="{{.D}}" to="{{.D}}" dur="10s"/><rect x=150 width=40 height=40 /></a>
<a id=a5><animate attributeName="href" values="/ok;{{.E}}" dur="0.05s" fill="freeze"/><rect x=200 width=40 height=40 /></a>
<a id=a6><animate attributeName="href" values="{{.F}}" dur="0.05s" fill="freeze"/><rect x=250 width=40 height=40 /></a>
</svg>`,
    data: {
      A: js("values"),
      B: "JaVaScRiPt:marker('to')",
      C: "java\tscript:marker('set')",
      D: "\u0001javascript:marker('from')",
      E: js("values-after-separator"),
      F: `https://example.invalid/;${js("values-later-url")}`,
    },
  },
  {
    name: "division",
    template: `<script>class Counter { #yield = 100; #await = 10; run() { return [this.#yield / {{.X}}, this.#await / {{.X}}]; } }
window.out1 = new Counter().run(); var gen = {yield: 4}; window.out2 = gen.yield / {{.X}}; window.out3 = (/{{.X}}/);</script>
<script>class C { #yield = 100; f() { return this.#yield / 100; } }
window.out4 = {{.X}}; window.out5 = 1 / 2;</script>`,
    // Code that needs no character a regexp body escapes.
    data: { X: "1;onerror=marker;throw 1;1" },
  },
  {
    name: "schemes",
    template: `<img src="data:image/png;base64,{{.X}}"><iframe src="data:,{{.X}}"></iframe><a href="java{{.S}}">l</a>
<a href="/javascript/{{.X}}">l</a>`,
    data: { X: `"><script>marker('data')</script><img src=x onerror=marker('data-img')>`, S: "script:marker('scheme')" },
  },
  {
    name: "readable",
    template: `<button id=b onclick=window.out={{.X}}>b</button><div id=t{{if .F}} title="{{.Y}}"{{end}}>t</div>
<input type=checkbox{{if .F}} checked{{end}}><xmp>{{.Z}}</xmp><style>p { font-family: "{{.P}}" }</style>
<a data-href="{{.H}}" href="{{.H}}">l</a>`,
    data: {
      X: "1;marker('unquoted')",
      F: true,
      Y: `" onmouseover="marker('branch')`,
      Z: "</xmp><img src=x onerror=marker('xmp')>",
      P: "C:\\path\\file</style><img src=x onerror=marker('css')>",
      H: js("data-href"),
    },
  },
];

// Templates the engine refuses rather than guess at: nothing to load.
const refused = [
  ["yield", "<script>var yield = 4; var r = yield /{{.X}}/ 2;</script>"],
  ["await", "<script>var await = 4; var r = await /{{.X}}/ 2;</script>"],
  ["brace", "<script>var x = {}\n/{{.X}}/ 2</script>"],
  ["regexp line break", "<script>var r = /a\n{{.X}}/;</script>"],
  ["javascript link", `<a href="javascript:{{.X}}">l</a>`],
  ["javascript form", `<form action="javascript:{{.X}}"><button>b</button></form>`],
  ["html data frame", `<iframe src="data:text/html,{{.X}}"></iframe>`],
  ["html data object", `<object data="data:text/html,{{.X}}"></object>`],
  ["animation target", `<svg><a><set attributeName="{{.X}}" to="/x"/></a></svg>`],
];

// The same constructs written by the template itself, which must run.
const controls = [
  ["srcdoc", `<iframe srcdoc="<a href='javascript:marker(1)'>x</a>"></iframe>`],
  ["animation", `<svg><a><animate attributeName="href" values="javascript:marker(1)" dur="0.05s" fill="freeze"/><rect width=40 height=40 /></a></svg>`],
  ["link", `<a href="javascript:marker(1)">l</a>`],
  ["handler", `<img src=x onerror="marker(1)">`],
];

describe("templates with hostile data in Chromium", () => {
  for (const { name, template, data } of accepted) {
    test(`${name}: rendered, and no marker runs`, testTimeout, async () => {
      const r = render(template, data);
      assert.equal(r.status, 0, `tmplrender failed: ${r.error}`);
      assert.deepEqual(await markersRunBy(name, r.page), [], r.page);
    });
  }

  test("refused where no escaping makes them safe", () => {
    for (const [name, template] of refused) {
      const r = render(template, { X: js(name) });
      assert.equal(r.status, 1, `${name} rendered: ${r.page}`);
      assert.equal(r.page, "", name);
      assert.match(r.error, /in template "t.tmpl"/, name);
    }
  });

  for (const [name, html] of controls) {
    test(`control: ${name} the page writes itself runs`, testTimeout, async () => {
      assert.notDeepEqual(await markersRunBy(`control-${name}`, html), [], "the harness saw no call");
    });
  }
});
