import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import * as h from "./harness.mjs";

const JUCE_SCRIPTS = ".deps/JUCE/modules/juce_gui_extra/native/javascript/";
const PAGE_FILES = {
  "/": "text/html",
  "/js/juce/index.js": "text/javascript",
  "/js/juce/check_native_interop.js": "text/javascript",
  "/fonts/barlow500.woff2": "font/woff2",
  "/fonts/barlow600.woff2": "font/woff2",
  "/fonts/barlow700.woff2": "font/woff2",
  "/fonts/inter.woff2": "font/woff2",
};

let env;
let page;
const responses = [];
before(async () => {
  env = await h.setup();
  ({ page } = await h.openPage(env, { onResponse: (r) => responses.push(r) }));
});
after(async () => { await env.teardown(); });

const fetchBytes = async (path) => Buffer.from(await (await fetch(new URL(path, env.server.url))).arrayBuffer());

describe("served page", () => {
  it("loads the document, both scripts and the four fonts from the table, each with its type", async () => {
    const served = Object.fromEntries(responses.map((r) => [new URL(r.url()).pathname, [r.status(), r.headers()["content-type"]]]));
    delete served["/favicon.ico"];
    assert.deepEqual(served, Object.fromEntries(Object.entries(PAGE_FILES).map(([p, t]) => [p, [200, t]])));
    assert.deepEqual(env.server.log.filter((l) => l !== "Resource not found: /favicon.ico"), []);
  });

  it("serves JUCE's two page scripts byte for byte", async () => {
    for (const name of ["index.js", "check_native_interop.js"])
      assert.ok((await fetchBytes(`/js/juce/${name}`)).equals(readFileSync(JUCE_SCRIPTS + name)), name);
  });

  it("is one UTF-8 document with CRLF line ends and no byte-order mark", async () => {
    const bytes = await fetchBytes("/");
    assert.ok((await fetchBytes("/index.html")).equals(bytes));
    const text = bytes.toString("utf8");
    assert.notEqual(bytes[0], 0xef);
    assert.ok(text.endsWith("</html>\r\n"));
    assert.equal(text.split("\n").length - 1, text.split("\r\n").length - 1, "every line ends in CRLF");
    assert.equal(Buffer.from(text, "utf8").equals(bytes), true, "valid UTF-8");
  });

  it("declares its head in order, with one style sheet and one module script after the tree", async () => {
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      order: Array.from(document.head.children).map((e) => e.tagName + (e.getAttribute("charset") ?? "") + (e.getAttribute("name") ?? "")),
      viewport: document.querySelector("meta[name=viewport]").content,
      title: document.title,
      styleSheets: document.styleSheets.length,
      scripts: Array.from(document.scripts).map((s) => s.type),
      bodyOrder: Array.from(document.body.children).map((e) => e.id || e.tagName),
    }));
    assert.deepEqual(head, {
      lang: "en",
      order: ["METAUTF-8", "METAviewport", "TITLE", "STYLE"],
      viewport: "width=device-width, initial-scale=1.0",
      title: "Tarnwell",
      styleSheets: 1,
      scripts: ["module"],
      bodyOrder: ["app", "SCRIPT"],
    });
  });

  const tree = [
    ["#app > canvas#vu", null, null],
    ["#app > button#toolsBtn", "", "calibration & file LUFS"],
    ["#toolsBtn > svg[width='14'][height='9'][viewBox='0 0 14 9'][aria-hidden='true'] > path[d='M2 2 L7 7 L12 2'][fill='none'][stroke='currentColor'][stroke-width='1.8'][stroke-linecap='round'][stroke-linejoin='round']", "", null],
    ["#app > #drawer > .drawerHead > #refKnob.knob > #refPtr.ptr", "", null],
    ["#refKnob", "", "0VU calibration (drag / double-click to reset)"],
    [".drawerHead > .lbl > .lblTop", "REFERENCE", null],
    [".lbl > #refVal.lblVal", null, null],
    ["#drawer > #tgtRow.tgtRow", null, "integrated loudness target (Δ on the display)"],
    ["#tgtRow > span.tgtLbl", "TARGET", null],
    ["#tgtRow > .tgtBtn[data-idx='0']", "OFF", null],
    ["#tgtRow > .tgtBtn[data-idx='1']", "STREAM \u221214", null],
    ["#tgtRow > .tgtBtn[data-idx='2']", "APPLE \u221216", null],
    ["#tgtRow > .tgtBtn[data-idx='3']", "EBU \u221223", null],
    ["#drawer > #dropZone", null, "drop or click · integrated LUFS of a file"],
    ["#dropZone > #dropMain", "DROP AUDIO FILE", null],
    ["#dropZone > #dropSub", "or click to choose · integrated LUFS", null],
    ["#app > input#fileInput[type='file'][accept='audio/*,.wav,.aif,.aiff,.flac,.mp3,.m4a,.ogg']:last-child", "", null],
  ];
  it("holds the whole element tree with its texts and titles", async () => {
    for (const [selector, text, title] of tree) {
      const found = await page.evaluate((s) => {
        const e = document.querySelector(s);
        return e && { text: e.textContent.trim(), title: e.getAttribute("title"), shown: getComputedStyle(e).display };
      }, selector);
      assert.ok(found, selector);
      if (text !== null) assert.equal(found.text, text, selector);
      if (title !== null) assert.equal(found.title, title, selector);
    }
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("fileInput")).display), "none");
  });

  it("shows no context menu and lets nothing be dragged away", async () => {
    const prevented = await page.evaluate(() => ["contextmenu", "dragstart"].flatMap((type) =>
      [document.getElementById("vu"), document.getElementById("toolsBtn"), document.querySelector(".tgtBtn")].map((target) => {
        const e = new MouseEvent(type, { bubbles: true, cancelable: true });
        target.dispatchEvent(e);
        return e.defaultPrevented;
      })));
    assert.deepEqual(prevented, [true, true, true, true, true, true]);
  });
});

describe("fonts in the page", () => {
  it("loads all four faces", async () => {
    const faces = await page.evaluate(() => Array.from(document.fonts).map((f) => `${f.family.replace(/"/g, "")} ${f.weight} ${f.status}`).sort());
    assert.deepEqual(faces, [
      "Barlow Semi Condensed 500 loaded",
      "Barlow Semi Condensed 600 loaded",
      "Barlow Semi Condensed 700 loaded",
      "Inter 100 900 loaded",
    ]);
  });

  it("draws Inter's digits, plus and minus at one width and Barlow's digits at their own", async () => {
    const widths = await page.evaluate(() => {
      const g = document.createElement("canvas").getContext("2d");
      const measure = (font, chars) => { g.font = font; return chars.map((c) => g.measureText(c).width); };
      const chars = [..."0123456789+-\u2212"];
      return {
        inter600: measure("600 22px 'Inter'", chars),
        inter400: measure("400 22px 'Inter'", chars),
        barlow: measure("600 22px 'Barlow Semi Condensed'", chars.slice(0, 10)),
        fallbackDiffers: [..."8Δ"].map((c) => { g.font = "600 22px 'Inter'"; const a = g.measureText(c).width; g.font = "600 22px 'Helvetica Neue',Arial,sans-serif"; return a !== g.measureText(c).width; }),
      };
    });
    assert.equal(new Set(widths.inter600).size, 1, `Inter 600: ${widths.inter600}`);
    assert.equal(new Set(widths.inter400).size, 1, `Inter 400: ${widths.inter400}`);
    assert.ok(new Set(widths.barlow).size > 1, `Barlow: ${widths.barlow}`);
    assert.deepEqual(widths.fallbackDiffers, [true, true], "Inter itself draws digits and Δ");
  });
});
