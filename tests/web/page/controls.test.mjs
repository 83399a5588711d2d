import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { join } from "node:path";
import * as h from "./harness.mjs";

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.teardown(); });

// The editor as it opens, with its drawer closed, in a page 560 high where the drawer could show.
async function closedDrawerPage(options = {}) {
  const opened = await h.openPage(env, { height: 560, ...options });
  await h.runFrames(opened.page, 1);
  return opened.page;
}

// The same with the drawer opened from the chevron, as a user opens it; what that sent is cleared.
async function drawerPage(options = {}) {
  const page = await closedDrawerPage(options);
  await page.click("#toolsBtn");
  await h.runFrames(page, 1);
  await clearSent(page);
  return page;
}

const relayLog = (page, name) => page.evaluate((n) => window.__tarnwell.relayLog(n), name);
const clearSent = (page) => page.evaluate(() => { window.__tarnwell.sent.length = 0; });
const events = (page, id) => page.evaluate((e) => window.__tarnwell.events(e), id);
const focusCalls = (page) => page.evaluate(() => window.__tarnwell.nativeCalls("returnFocusToHost"));

// What the knob and buttons show: value text, pointer angle, arc end, lit button, level for the needles.
async function controls(page) {
  return page.evaluate(() => {
    const knob = document.getElementById("refKnob");
    return {
      text: document.getElementById("refVal").textContent,
      angle: parseFloat(/rotate\(([-\d.e]+)deg\)/.exec(document.getElementById("refPtr").style.transform)[1]),
      arc: parseFloat(knob.style.getPropertyValue("--deg")),
      lit: Array.from(document.querySelectorAll(".tgtBtn.on")).map((b) => b.textContent),
    };
  });
}

async function knobCentre(page) {
  const box = await page.locator("#refKnob").boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

describe("reference knob", () => {
  // Each drag presses at the knob's centre with the level at -18 and moves by dy (negative is up).
  const drags = [
    { name: "100 px up", moves: [-100], text: "0 VU = -9.0 dBFS", level: -9 },
    { name: "134 px up clamps", moves: [-134], text: "0 VU = -6.0 dBFS", level: -6 },
    { name: "67 px down clamps", moves: [67], text: "0 VU = -24.0 dBFS", level: -24 },
    { name: "past the top and back", moves: [-300, -200, -120], text: "0 VU = -7.2 dBFS", level: -7.2 },
    { name: "past the bottom and back", moves: [200, 67, 33], text: "0 VU = -21.0 dBFS", level: -21 },
    { name: "only the distance counts, not the path", moves: [40, -250, 10, 33], text: "0 VU = -21.0 dBFS", level: -21 },
  ];
  it("follows the vertical distance from the press, 0.005 a pixel, clamped", async () => {
    const page = await drawerPage();
    const [x, y] = await knobCentre(page);
    for (const c of drags) {
      await page.evaluate(() => window.__tarnwell.setRelay("reference", -18));
      await clearSent(page);
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (const dy of c.moves) await page.mouse.move(x + 3, y + dy);
      await page.mouse.up();
      const log = await relayLog(page, "reference");
      assert.equal(log.length, c.moves.length + 2, `${c.name}: one value per move`);
      assert.deepEqual([log[0], log.at(-1)], ["start", "end"], c.name);
      assert.ok(Math.abs(log.at(-2) - c.level) < 1e-9, `${c.name}: sent ${log.at(-2)}`);
      assert.equal(await page.evaluate(() => window.__tarnwell.parameter("reference")), Math.fround(c.level), c.name);
      assert.equal((await controls(page)).text, c.text, c.name);
    }
    await page.context().close();
  });

  it("draws pointer and arc from the value: -135° and empty at -24, -45° and 90° at -18, +135° and full at -6", async () => {
    const page = await drawerPage();
    for (const [level, angle, arc, text] of [[-24, -135, 0, "-24.0"], [-18, -45, 90, "-18.0"], [-9, 90, 225, "-9.0"], [-6, 135, 270, "-6.0"]]) {
      await page.evaluate((v) => window.__tarnwell.setRelay("reference", v), level);
      const shown = await controls(page);
      assert.ok(Math.abs(shown.angle - angle) < 1e-9 && Math.abs(shown.arc - arc) < 1e-9, `${level}: ${JSON.stringify(shown)}`);
      assert.equal(shown.text, `0 VU = ${text} dBFS`);
    }
    await page.context().close();
  });

  it("ends a drag on a release anywhere, and a release without a drag sends nothing", async () => {
    const page = await drawerPage();
    const [x, y] = await knobCentre(page);
    await clearSent(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(500, 100);
    await page.mouse.up();
    await page.mouse.move(500, 300);
    await page.mouse.down();
    await page.mouse.move(500, 200);
    await page.mouse.up();
    const log = await relayLog(page, "reference");
    assert.equal(log.length, 3);
    assert.deepEqual([log[0], log[2]], ["start", "end"]);
    await page.context().close();
  });

  it("keeps gesture starts and ends paired when a second button is pressed during a drag", async () => {
    const page = await drawerPage();
    const [x, y] = await knobCentre(page);
    await clearSent(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.down({ button: "right" });
    await page.mouse.move(x, y - 20);
    await page.mouse.up({ button: "right" });
    await page.mouse.up();
    const log = await relayLog(page, "reference");
    assert.deepEqual([log.filter((m) => m === "start").length, log.filter((m) => m === "end").length], [1, 1]);
    await page.context().close();
  });

  it("leaves the keyboard focus on the control that holds it while the knob is dragged", async () => {
    const page = await drawerPage();
    await page.click("text=EBU −23");
    const focused = () => page.evaluate(() => (document.activeElement.tagName === "BUTTON" ? document.activeElement.textContent : document.activeElement.tagName));
    assert.equal(await focused(), "EBU −23");
    const [x, y] = await knobCentre(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 40);
    assert.equal(await focused(), "EBU −23");
    await page.mouse.up();
    assert.equal(await focused(), "EBU −23");
    await page.context().close();
  });

  it("returns to -18 dBFS on a double-click, as one complete edit after the two presses", async () => {
    const page = await drawerPage();
    await page.evaluate(() => window.__tarnwell.setRelay("reference", -10));
    await clearSent(page);
    const [x, y] = await knobCentre(page);
    await page.mouse.dblclick(x, y);
    const log = await relayLog(page, "reference");
    assert.deepEqual(log.map((m) => (typeof m === "number" ? "value" : m)), ["start", "end", "start", "end", "start", "value", "end"]);
    assert.ok(Math.abs(log[5] - -18) < 1e-9, `sent ${log[5]}`);
    assert.equal(await page.evaluate(() => window.__tarnwell.parameter("reference")), -18);
    assert.equal((await controls(page)).text, "0 VU = -18.0 dBFS");
    await page.context().close();
  });
});

describe("target buttons", () => {
  it("send start, the choice and end on every click, also on the lit button, and light one button", async () => {
    const page = await drawerPage();
    await clearSent(page);
    await page.click("text=EBU −23");
    assert.deepEqual(await relayLog(page, "target"), ["start", 3, "end"]);
    assert.equal(await page.evaluate(() => window.__tarnwell.parameter("target")), 3);
    assert.deepEqual((await controls(page)).lit, ["EBU −23"]);
    await page.click("text=EBU −23");
    assert.deepEqual(await relayLog(page, "target"), ["start", 3, "end", "start", 3, "end"]);
    await page.click("text=STREAM −14");
    assert.deepEqual((await relayLog(page, "target")).slice(6), ["start", 1, "end"]);
    assert.deepEqual((await controls(page)).lit, ["STREAM −14"]);
    await page.context().close();
  });

  it("follow the host's changes, and the display's target with them", async () => {
    const page = await drawerPage();
    const chip = async () => h.field(await h.nextFrameCalls(page), 1).chip;
    await h.sendMeter(page, { lufsI: -20 });
    for (const [idx, button, tgt] of [[2, "APPLE −16", "TGT -16 Δ-4.0"], [0, "OFF", null], [3, "EBU −23", "TGT -23 Δ+3.0"]]) {
      await page.evaluate((i) => window.__tarnwell.setRelay("target", i), idx);
      assert.deepEqual((await controls(page)).lit, [button]);
      assert.equal(await chip(), tgt);
    }
    await page.context().close();
  });
});

describe("start-up", () => {
  it("shows the lowest level and OFF until the relays report, then the parameters' values", async () => {
    const page = await drawerPage({ before: "window.__tarnwellHoldRelays = true;" });
    assert.deepEqual(await controls(page), { text: "0 VU = -24.0 dBFS", angle: -135, arc: 0, lit: ["OFF"] });
    await page.evaluate(() => window.__tarnwell.releaseRelays());
    assert.deepEqual(await controls(page), { text: "0 VU = -18.0 dBFS", angle: -45, arc: 90, lit: ["OFF"] });
    await page.evaluate(() => window.__tarnwell.setRelay("target", 2));
    assert.deepEqual((await controls(page)).lit, ["APPLE −16"]);
    await page.context().close();
  });

  it("redraws on a properties report alone, without limiting the value to the range", async () => {
    const page = await drawerPage();
    await page.evaluate(() => {
      const emit = (p) => window.__JUCE__.backend.emitByBackend("__juce__sliderreference", JSON.stringify(p));
      emit({ eventType: "propertiesChanged", start: 0, end: 1, skew: 1, interval: 0 });
      emit({ eventType: "valueChanged", value: 0.5 });
    });
    assert.equal((await controls(page)).text, "0 VU = -15.0 dBFS");
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend("__juce__sliderreference",
      JSON.stringify({ eventType: "propertiesChanged", start: -24, end: -6, skew: 1, interval: 0.1 })));
    // The value 0.5 now lies outside -24..-6: n = 24.5/18, shown as it is.
    const shown = await controls(page);
    assert.equal(shown.text, "0 VU = 0.5 dBFS");
    assert.ok(Math.abs(shown.angle - (-135 + 270 * 24.5 / 18)) < 1e-9);
    await page.context().close();
  });
});

describe("drawer", () => {
  it("asks for 560 and 360 from the chevron, which turns to point up while open", async () => {
    const page = await closedDrawerPage();
    const chevron = () => page.evaluate(() => {
      const m = new DOMMatrix(getComputedStyle(document.querySelector("#toolsBtn svg")).transform);
      return [document.getElementById("toolsBtn").classList.contains("open"), Math.round(Math.atan2(m.b, m.a) * 180 / Math.PI)];
    });
    await clearSent(page);
    assert.deepEqual(await chevron(), [false, 0]);
    await page.click("#toolsBtn");
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual(await chevron(), [true, 180]);
    await page.screenshot({ path: join(h.SCREENSHOTS, "drawer-open.png") });
    await page.click("#toolsBtn");
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual(await chevron(), [false, 0]);
    assert.deepEqual(await events(page, "setHeight"), [560, 360]);
    await page.context().close();
  });

  it("opens once for drags entering the page, and not at all when already open", async () => {
    const page = await closedDrawerPage();
    await clearSent(page);
    const dragIn = () => page.evaluate(() => {
      for (const type of ["dragenter", "dragover", "dragover"]) document.body.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true }));
      document.body.dispatchEvent(new DragEvent("dragleave", { bubbles: true, relatedTarget: null }));
    });
    await dragIn();
    await dragIn();
    await page.evaluate(() => document.body.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() })));
    assert.deepEqual(await events(page, "setHeight"), [560]);
    assert.ok(await page.evaluate(() => document.getElementById("toolsBtn").classList.contains("open")));
    await page.context().close();
  });
});

describe("keyboard", () => {
  // What a Tab may change: where the focus is, and whether anything scrolled the meters away.
  const afterTab = async (page) => {
    await page.keyboard.press("Tab");
    return page.evaluate(() => ({
      inDrawer: document.getElementById("drawer").contains(document.activeElement),
      scrolled: [document.scrollingElement, document.body, document.getElementById("app")].map((e) => e.scrollTop),
      metersTop: document.getElementById("vu").getBoundingClientRect().top,
    }));
  };
  const still = { scrolled: [0, 0, 0], metersTop: 0 };

  it("reaches the drawer's controls only while it is open, and never scrolls the meters away", async () => {
    const { page } = await h.openPage(env);
    await h.runFrames(page, 1);
    for (let i = 1; i <= 6; i++) assert.deepEqual(await afterTab(page), { inDrawer: false, ...still }, `closed, Tab ${i}`);

    // The editor's window grows with the drawer, and shrinks again with it.
    await page.click("#toolsBtn");
    await page.setViewportSize({ width: 560, height: 560 });
    const open = [];
    for (let i = 1; i <= 6; i++) open.push(await afterTab(page));
    assert.ok(open.some((s) => s.inDrawer), "no Tab reached the open drawer");
    for (const s of open) assert.deepEqual({ scrolled: s.scrolled, metersTop: s.metersTop }, still);

    await page.click("#toolsBtn");
    await page.setViewportSize({ width: 560, height: 360 });
    for (let i = 1; i <= 6; i++) assert.deepEqual(await afterTab(page), { inDrawer: false, ...still }, `closed again, Tab ${i}`);
    await page.context().close();
  });
});

describe("focus return", () => {
  it("makes one native call for any number of pointer and focus events before it runs", async () => {
    const page = await drawerPage();
    for (let i = 0; i < 3; i++) await page.click("text=OFF");
    await page.evaluate(() => {
      const b = document.querySelectorAll(".tgtBtn");
      b[1].focus(); b[2].focus(); b[2].blur();
      document.dispatchEvent(new PointerEvent("pointercancel"));
    });
    assert.equal(await focusCalls(page), 0, "not before the current events are handled");
    await h.runFrames(page, 1);
    assert.equal(await focusCalls(page), 1);
    await page.click("#toolsBtn");
    await h.runFrames(page, 1);
    assert.equal(await focusCalls(page), 2, "the next interaction returns the focus again");
    await page.context().close();
  });

  const skips = [
    { name: "a text input holds the focus", setup: () => { const e = document.createElement("input"); document.body.append(e); e.focus(); }, calls: 0 },
    { name: "a text area holds the focus", setup: () => { const e = document.createElement("textarea"); document.body.append(e); e.focus(); }, calls: 0 },
    { name: "an editable element holds the focus", setup: () => { const e = document.createElement("div"); e.contentEditable = "true"; document.body.append(e); e.focus(); }, calls: 0 },
    { name: "a range input holds the focus", setup: () => { const e = document.createElement("input"); e.type = "range"; document.body.append(e); e.focus(); }, calls: 1 },
    { name: "the page is hidden", setup: () => Object.defineProperty(document, "hidden", { configurable: true, get: () => true }), calls: 0 },
    { name: "the focus is already elsewhere", setup: () => { document.hasFocus = () => false; }, calls: 0 },
    { name: "the page is being left", after: () => window.dispatchEvent(new PageTransitionEvent("pagehide")), calls: 0 },
  ];
  it("skips the return while a text field holds the focus, the page is hidden or unfocused, or being left", async () => {
    for (const c of skips) {
      const page = await drawerPage();
      if (c.setup) await page.evaluate(c.setup);
      await page.evaluate(() => document.dispatchEvent(new PointerEvent("pointerup")));
      if (c.after) await page.evaluate(c.after);
      await h.runFrames(page, 1);
      assert.equal(await focusCalls(page), c.calls, c.name);
      await page.context().close();
    }
  });
});
