import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import * as h from "./harness.mjs";

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.teardown(); });

const DEG = Math.PI / 180;
const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

// Window rectangles, pivots and scale radius read back from the static drawing.
function geometryOf(calls) {
  const builds = calls.flatMap((c, i) => (c.surface === "layer" && c.op === "fillRect" && c.fillStyle === "CanvasPattern" && c.args[0] === 0 ? [i] : []));
  calls = calls.slice(builds.at(-1) - 1);
  const layer = calls.filter((c) => c.surface === "layer");
  const patterns = layer.filter((c) => c.op === "fillRect" && c.fillStyle === "CanvasPattern").map((c) => c.args);
  const windows = patterns.slice(1).map(([x, y, w, hgt]) => ({ x, y, w, h: hgt }));
  const separators = layer.filter((c) => c.op === "fillRect" && c.args[2] === 1).map((c) => c.args);
  const glass = layer.filter((c) => c.op === "fillRect").at(-1).args;
  const display = { x: glass[0], y: glass[1], w: glass[2], h: separators[0][3] + 18 };
  const plus3 = h.texts(calls, "layer").filter((t) => t.text === "+3");
  const pivots = windows.map((m) => [m.x + m.w / 2, m.y + 0.9 * m.h]);
  const R = (plus3[0].x - pivots[0][0]) / Math.sin(50 * DEG) - 12;
  return { windows, display, pivots, R, separators: separators.map((s) => s[0]) };
}

// The frame's blits: the two full-size layers, then the needles' shadows.
function blitsOf(calls, ratio) {
  const blits = calls.filter((c) => c.op === "drawImage" && c.surface === "screen");
  const full = (c) => c.args[0].canvas[0] === 560 * ratio;
  return [blits.filter(full), blits.filter((c) => !full(c))];
}

async function startedPage(ratio) {
  const opened = await h.openPage(env, { ratio });
  return opened.page;
}

describe("face layout", () => {
  for (const ratio of [1, 1.5]) {
    it(`keeps every figure in CSS pixels at ratio ${ratio}`, async () => {
      const page = await startedPage(ratio);
      const calls = await page.evaluate(() => window.__tarnwell.calls.splice(0));
      const g = geometryOf(calls);
      assert.deepEqual(g.windows, [{ x: 16, y: 16, w: 257, h: 222 }, { x: 287, y: 16, w: 257, h: 222 }]);
      assert.deepEqual(g.display, { x: 16, y: 250, w: 528, h: 66 });
      assert.deepEqual(g.separators, [148, 280, 412]);
      assert.ok(close(g.pivots[0][1], 215.8) && g.pivots[0][0] === 144.5 && g.pivots[1][0] === 415.5);
      assert.ok(close(g.R, 133.8, 0.005), `R ${g.R}`);
      assert.ok(calls.filter((c) => c.surface === "layer" && c.op === "fillText").every((c) => c.scale === ratio));

      const frame = await h.nextFrameCalls(page);
      const backing = [560 * ratio, 360 * ratio];
      const [layers, shadows] = blitsOf(frame, ratio);
      assert.deepEqual(layers.map((c) => [c.args[0].canvas, c.scale]), [[backing, 1], [backing, 1]]);
      // Each needle's shadow at its pivot moved by (2.5, 4), one sprite pixel to one device pixel.
      assert.deepEqual(shadows.map((c) => c.offset.map((v) => Math.round((100 * v) / ratio) / 100)), [[147, 219.8], [418, 219.8]]);
      for (const c of shadows) assert.ok(close(c.args[3] * ratio, c.args[0].canvas[0], 1e-9) && close(c.args[4] * ratio, c.args[0].canvas[1], 1e-9), `shadow ${JSON.stringify(c.args)}`);
      assert.deepEqual(await page.evaluate(() => [document.getElementById("vu").width, document.getElementById("vu").height]), backing);
      await page.context().close();
    });
  }

  it("draws the same static texts at the same places at ratios 1 and 1.5", async () => {
    const layouts = [];
    for (const ratio of [1, 1.5]) {
      const page = await startedPage(ratio);
      layouts.push(h.texts(await page.evaluate(() => window.__tarnwell.calls.splice(0)), "layer"));
      await page.context().close();
    }
    assert.ok(layouts[0].length > 40);
    assert.deepEqual(layouts[1], layouts[0]);
  });

  it("rebuilds its layers when only the pixel ratio changes, and not when the drawer opens", async () => {
    const page = await startedPage(1);
    await h.runFrames(page, 1);
    const rebuilt = (calls) => calls.some((c) => c.surface === "layer");
    assert.equal(rebuilt(await h.nextFrameCalls(page)), false);

    await page.setViewportSize({ width: 560, height: 560 });
    assert.equal(rebuilt(await h.nextFrameCalls(page)), false, "drawer open");
    assert.deepEqual(await page.evaluate(() => { const r = document.getElementById("vu").getBoundingClientRect(); return [r.width, r.height]; }), [560, 360]);

    const cdp = await page.context().newCDPSession(page);
    const before = blitsOf(await h.nextFrameCalls(page), 1)[1][0].args[0].canvas;
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 560, height: 560, deviceScaleFactor: 2, mobile: false });
    const calls = await h.nextFrameCalls(page);
    assert.equal(rebuilt(calls), true, "moved to a monitor with another ratio");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("vu").width, document.getElementById("vu").height]), [1120, 720]);
    const after = blitsOf(calls, 2)[1][0].args[0].canvas;
    assert.ok(Math.abs(after[0] - 2 * before[0]) <= 1 && Math.abs(after[1] - 2 * before[1]) <= 1, `needle shadow ${before} then ${after}`);
    await page.context().close();
  });
});

describe("static face", () => {
  let calls;
  let page;
  before(async () => {
    page = await startedPage(1);
    calls = await page.evaluate(() => window.__tarnwell.calls.splice(0));
  });
  after(async () => { await page.context().close(); });

  const INK = "#2a2218";
  const RED = "#b23a31";
  const cx = 144.5;
  const cy = 215.8;
  const R = (0.5 * 257 - 26) / Math.sin(50 * DEG);
  const polar = (r, deg) => [cx + r * Math.sin(deg * DEG), cy - r * Math.cos(deg * DEG)];
  const dial = (font) => `${font} "Barlow Semi Condensed", "Avenir Next Condensed", "Helvetica Neue", sans-serif`;
  const scale = [
    ["-20", -42.92, INK], ["-10", -27.61, INK], ["-7", -18.38, INK], ["-5", -10.19, INK],
    ["-3", 0.12, INK], ["0", 20.79, RED], ["+3", 50, RED],
  ];
  const percent = [["0", -50], ["20", -35.84], ["40", -21.68], ["60", -7.52], ["80", 6.64], ["100", 20.79]];

  const find = (text, near, eps = 1) => h.texts(calls, "layer").find((t) => t.text === text && Math.abs(t.x - near[0]) < eps && Math.abs(t.y - near[1]) < eps);

  it("labels the VU scale and the percent scale of each dial", () => {
    for (const [text, angle, color] of scale) {
      const at = polar(R + 12, angle);
      const t = find(text, at);
      assert.ok(t, `${text} near ${at}`);
      assert.ok(close(t.x, at[0], 0.02) && close(t.y, at[1], 0.02), `${text} at ${t.x},${t.y}`);
      assert.deepEqual([t.font, h.plainColor(t.color), t.align], [dial("600 12px"), color, "center"]);
    }
    for (const [text, angle] of percent) {
      const t = find(text, polar(R - 27, angle));
      assert.ok(t, `percent ${text}`);
      assert.equal(t.font, dial("500 7px"));
      assert.equal(h.plainColor(t.color), "rgba(60,48,30,0.78)");
    }
  });

  const legends = [
    { text: "VU", at: [cx, cy - 0.3 * 133.8], font: 'italic bold 22px "Times New Roman", Georgia, serif', color: INK, align: "center" },
    { text: "L", at: [29, 38], font: dial("bold 15px"), color: "#57492e", align: "left" },
    { text: "L", at: [29, 38.7], font: dial("bold 15px"), color: "rgba(255,255,255,0.35)", align: "left" },
    { text: "R", at: [300, 38], font: dial("bold 15px"), color: "#57492e", align: "left" },
    { text: "OVER", at: [243, 38], font: dial("600 10px"), color: "#57492e", align: "right" },
    { text: "HESPERON · TW-1", at: [260, 220], font: dial("500 6px"), color: "rgba(60,48,30,0.6)", align: "right", spacing: "1.2px" },
    { text: "TARNWELL", at: [16, 346], font: dial("600 8px"), color: "rgba(255,255,255,0.32)", align: "left", spacing: "3px" },
    { text: "HESPERON", at: [520, 346], font: dial("600 8px"), color: "rgba(255,255,255,0.45)", align: "right", spacing: "3px" },
  ];
  it("prints its legends, channel letters and brand words", () => {
    for (const l of legends) {
      const t = find(l.text, l.at, 0.05);
      assert.ok(t, `${l.text} at ${l.at}`);
      assert.deepEqual([t.font, h.plainColor(t.color), t.align], [l.font, l.color, l.align], l.text);
      if (l.spacing) assert.equal(t.spacing, l.spacing, l.text);
    }
    const spaced = h.texts(calls, "layer").filter((t) => !["", "0px"].includes(t.spacing)).map((t) => t.text);
    assert.deepEqual([...new Set(spaced)].sort(), ["HESPERON", "HESPERON · TW-1", "TARNWELL"]);
  });

  it("sets the seal 7 pixels left of the maker's word", async () => {
    const seal = calls.find((c) => c.surface === "layer" && c.op === "arc" && c.args[2] === 3.5);
    const wordWidth = await page.evaluate((font) => {
      const g = document.createElement("canvas").getContext("2d");
      g.font = font;
      g.letterSpacing = "3px";
      return g.measureText("HESPERON").width;
    }, dial("600 8px"));
    const left = seal.offset[0];
    assert.ok(close(seal.scale, 11 / 64), `seal scale ${seal.scale}`);
    assert.ok(close(left + 11 + 7, 520 - wordWidth, 1e-4), `seal ${left}, word from ${520 - wordWidth}`);
    assert.ok(close(seal.offset[1], 346 - 8.4, 1e-4), `seal top ${seal.offset[1]}`);
  });

  const pixels = [
    { name: "dark faceplate", at: [6, 6], test: ([r, g, b]) => r < 70 && g < 70 && b < 80 },
    { name: "cream paper", at: [144, 120], test: ([r, g, b]) => r > 200 && g > 185 && b > 140 && r > b + 25 },
    { name: "red zone of the scale", at: polar(134.8, 35), test: ([r, g, b]) => r > 140 && g < 110 && b < 110 },
    { name: "smoked display glass", at: [60, 262], test: ([r, g, b]) => r < 40 && g < 40 && b < 45 },
    { name: "bezel around the dial", at: [14, 120], test: ([r, g, b]) => r < 110 && Math.abs(r - b) < 20 },
  ];
  it("looks like a dark faceplate with cream dials and a smoked display", async () => {
    await h.runFrames(page, 1);
    for (const p of pixels) {
      const px = await h.pixel(page, ...p.at);
      assert.ok(p.test(px), `${p.name}: ${px}`);
    }
  });
});

describe("screenshots", () => {
  const live = { vuL: 0.07, vuR: 0.112, pkL: -4.6, pkR: 0.4, lufsST: -13.2, lufsI: -14.3, tpL: -1.8, tpR: -0.7, lra: 6.4 };
  for (const ratio of [1, 1.5]) {
    it(`are saved at 560 x 360, ratio ${ratio}`, async () => {
      const page = await startedPage(ratio);
      await h.runFrames(page, 2);
      await page.screenshot({ path: join(h.SCREENSHOTS, `face-${ratio}x-rest.png`) });
      await page.evaluate(() => window.__tarnwell.setRelay("target", 1));
      await h.sendMeter(page, live);
      await h.runFrames(page, 2);
      const shot = await page.screenshot({ path: join(h.SCREENSHOTS, `face-${ratio}x-live.png`) });
      assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [560 * ratio, 360 * ratio]);
      await page.context().close();
    });
  }
});
