import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import * as h from "./harness.mjs";

let env;
let page;
before(async () => {
  env = await h.setup();
  ({ page } = await h.openPage(env));
  await h.runFrames(page, 1);
});
after(async () => { await env.teardown(); });

const WHITE = "#eef1f5";
const GREY_CHIP = "rgba(150,160,175,0.55)";

async function show(readings, target = 0) {
  await page.evaluate((idx) => window.__tarnwell.setRelay("target", idx), target);
  await h.sendMeter(page, readings);
  return h.nextFrameCalls(page);
}

describe("numeric display", () => {
  it("labels its four fields, with the reset glyph on INTEGRATED and TRUE PEAK", async () => {
    const calls = await show({});
    assert.deepEqual([0, 1, 2, 3].map((i) => [h.field(calls, i).label, h.field(calls, i).reset]),
      [["SHORT TERM", false], ["INTEGRATED", true], ["TRUE PEAK", true], ["LOUDNESS RANGE", false]]);
    const units = h.texts(calls).filter((t) => ["LUFS", "dBTP", "LU"].includes(t.text)).map((t) => t.text);
    assert.deepEqual(units, ["LUFS", "LUFS", "dBTP", "LU"]);
  });

  const integrated = [
    { target: 0, lufsI: -14.3, value: "-14.3", color: WHITE, chip: null },
    { target: 1, lufsI: -14.3, value: "-14.3", color: "#6ecf78", chip: "TGT -14 Δ-0.3", chipColor: "rgba(110,207,120,0.7)" },
    { target: 1, lufsI: -13.5, value: "-13.5", color: "#6ecf78", chip: "TGT -14 Δ+0.5", chipColor: "rgba(110,207,120,0.7)" },
    { target: 1, lufsI: -13.49, value: "-13.5", color: "#e6a55e", chip: "TGT -14 Δ+0.5", chipColor: "rgba(230,165,94,0.7)" },
    { target: 1, lufsI: -15, value: "-15.0", color: WHITE, chip: "TGT -14 Δ-1.0", chipColor: GREY_CHIP },
    { target: 1, lufsI: -300, value: "-∞", color: WHITE, chip: "TGT -14", chipColor: GREY_CHIP },
    { target: 2, lufsI: -300, value: "-∞", color: WHITE, chip: "TGT -16", chipColor: GREY_CHIP },
    { target: 3, lufsI: -23.04, value: "-23.0", color: "#6ecf78", chip: "TGT -23 Δ-0.0", chipColor: "rgba(110,207,120,0.7)" },
    { target: 3, lufsI: -23, value: "-23.0", color: "#6ecf78", chip: "TGT -23 Δ+0.0", chipColor: "rgba(110,207,120,0.7)" },
    { target: 3, lufsI: -25.1, value: "-25.1", color: WHITE, chip: "TGT -23 Δ-2.1", chipColor: GREY_CHIP },
    { target: 2, lufsI: -199.99, value: "-200.0", color: WHITE, chip: "TGT -16 Δ-184.0", chipColor: GREY_CHIP },
    { target: 2, lufsI: -200, value: "-∞", color: WHITE, chip: "TGT -16", chipColor: GREY_CHIP },
  ];
  it("shows integrated loudness against the chosen target", async () => {
    for (const c of integrated) {
      const f = h.field(await show({ lufsI: c.lufsI }, c.target), 1);
      assert.deepEqual([f.value, f.color, f.chip, f.chipColor ?? null], [c.value, c.color, c.chip, c.chipColor ?? null], JSON.stringify(c));
    }
  });

  const simple = [
    { field: 0, readings: { lufsST: -300 }, value: "-∞" },
    { field: 0, readings: { lufsST: -23.45 }, value: "-23.4" },
    { field: 0, readings: { lufsST: 2.5 }, value: "2.5" },
    { field: 3, readings: { lra: -1 }, value: "—" },
    { field: 3, readings: { lra: 0 }, value: "0.0" },
    { field: 3, readings: { lra: 12.34 }, value: "12.3" },
  ];
  it("writes short-term loudness and loudness range with their sentinels", async () => {
    for (const c of simple) {
      const f = h.field(await show(c.readings), c.field);
      assert.deepEqual([f.value, f.color], [c.value, WHITE], JSON.stringify(c));
    }
  });

  const truePeaks = [
    { tpL: -100, tpR: -100, value: "-∞", color: WHITE },
    { tpL: -1.0, tpR: -7, value: "-1.0", color: WHITE },
    { tpL: -9, tpR: -0.96, value: "-1.0", color: "#e8604d" },
    { tpL: 0, tpR: -3, value: "0.0", color: "#e8604d" },
    { tpL: 0.54, tpR: 0.3, value: "+0.5", color: "#e8604d" },
  ];
  it("shows the highest true peak since its reset, red above -1 dBTP", async () => {
    for (const c of truePeaks) {
      await h.sendMeter(page, { tpL: c.tpL, tpR: c.tpR });
      await page.mouse.click(400, 280);
      const f = h.field(await h.nextFrameCalls(page), 2);
      assert.deepEqual([f.value, f.color], [c.value, c.color], JSON.stringify(c));
    }
  });

  it("keeps the true-peak maximum until it is clicked", async () => {
    await h.sendMeter(page, { tpL: -0.5 });
    await page.mouse.click(400, 280);
    await h.runFrames(page, 1);
    await h.sendMeter(page, { tpL: -20 });
    assert.equal(h.field(await h.nextFrameCalls(page), 2).value, "-0.5");
    await page.mouse.click(400, 280);
    assert.equal(h.field(await h.nextFrameCalls(page), 2).value, "-20.0");
  });
});

describe("click targets", () => {
  const resetEvents = () => page.evaluate(() => window.__tarnwell.sent.filter((m) => m.eventId === "resetLufs"));

  it("emits resetLufs with an empty object from INTEGRATED, its right edge included", async () => {
    const before = (await resetEvents()).length;
    await page.mouse.click(280, 290);
    await page.mouse.click(148, 250);
    const events = await resetEvents();
    assert.equal(events.length, before + 2);
    assert.deepEqual(events.at(-1).payload, {});
    await page.mouse.click(281, 290);
    assert.equal((await resetEvents()).length, before + 2, "x = 281 is TRUE PEAK's");
  });

  // The editor keeps the true-peak maximum and the peak holds for a page that starts again.
  const resets = [
    { at: [200, 280], event: "resetLufs" },
    { at: [300, 300], event: "resetTruePeak" },
    { at: [100, 100], event: "resetPeakHolds" },
    { at: [500, 200], event: "resetPeakHolds" },
    { at: [280, 100], event: null },
  ];
  it("tell the editor of each reset with an empty object, and of nothing else", async () => {
    const EVENTS = ["resetLufs", "resetTruePeak", "resetPeakHolds"];
    for (const c of resets) {
      await page.evaluate(() => { window.__tarnwell.sent.length = 0; });
      await page.mouse.click(...c.at);
      const sent = await page.evaluate((ids) => window.__tarnwell.sent.filter((m) => ids.includes(m.eventId)), EVENTS);
      assert.deepEqual(sent, c.event ? [{ eventId: c.event, payload: {} }] : [], JSON.stringify(c));
    }
  });

  it("clears the peak holds of both channels from either dial", async () => {
    await h.sendMeter(page, { pkL: -3, pkR: -6 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, { pkL: -100, pkR: -100 });
    assert.deepEqual(h.peakReadouts(await h.nextFrameCalls(page)), ["PK -3.0 dBFS", "PK -6.0 dBFS"]);
    await page.mouse.click(500, 100);
    assert.deepEqual(h.peakReadouts(await h.nextFrameCalls(page)), ["PK -∞ dBFS", "PK -∞ dBFS"]);
  });

  const hovers = [
    { at: [200, 280], tip: "click: reset integrated & LRA", cursor: "pointer" },
    { at: [280, 316], tip: "click: reset integrated & LRA", cursor: "pointer" },
    { at: [300, 300], tip: "click: reset true peak", cursor: "pointer" },
    { at: [16, 16], tip: "click: reset peak hold", cursor: "pointer" },
    { at: [544, 238], tip: "click: reset peak hold", cursor: "pointer" },
    { at: [280, 100], tip: "", cursor: "default" },
    { at: [60, 280], tip: "", cursor: "default" },
    { at: [300, 345], tip: "", cursor: "default" },
  ];
  it("name their action in the tooltip and show a pointer", async () => {
    for (const c of hovers) {
      await page.mouse.move(...c.at);
      const state = await page.evaluate(() => [document.getElementById("vu").title, document.getElementById("vu").style.cursor]);
      assert.deepEqual(state, [c.tip, c.cursor], JSON.stringify(c.at));
    }
  });
});
