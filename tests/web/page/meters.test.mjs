import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import * as h from "./harness.mjs";

const PIVOTS = [[144.5, 215.8], [415.5, 215.8]];
const R = 133.8;

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.teardown(); });

// Frames drawn since the calls were last cleared: each blits two layers to the screen, each a
// plain copy at the origin (the needles' shadows are placed by size).
const framesDrawn = (page) =>
  page.evaluate(() => window.__tarnwell.calls.filter((c) => c.op === "drawImage" && c.surface === "screen" && c.args.length === 3).length / 2);

async function freshPage() {
  const opened = await h.openPage(env);
  await h.runFrames(opened.page, 1);
  return opened.page;
}

describe("needles", () => {
  it("rest at the left end of the scale in silence, with empty readouts and dark lamps", async () => {
    const page = await freshPage();
    const calls = await h.nextFrameCalls(page);
    for (const angle of h.needleAngles(calls, PIVOTS)) assert.ok(Math.abs(angle - -49.999) < 0.001, `angle ${angle}`);
    assert.deepEqual(h.peakReadouts(calls), ["PK -∞ dBFS", "PK -∞ dBFS"]);
    assert.equal(h.litLamps(calls), 0);
    assert.deepEqual([0, 1, 2, 3].map((i) => h.field(calls, i).value), ["-∞", "-∞", "-∞", "—"]);
    await page.context().close();
  });

  const cases = [
    { name: "0.089 at reference -18 reads 0 VU", vu: 0.089, reference: -18, angle: 20.79, tolerance: 0.02 },
    { name: "0.089 at reference -24 is +6 VU, pinned", vu: 0.089, reference: -24, angle: 50, tolerance: 1e-9 },
    { name: "a full-scale reading is pinned", vu: 1, reference: -18, angle: 50, tolerance: 1e-9 },
    { name: "-10 VU", vu: 0.089 * 10 ** (-10 / 20), reference: -18, angle: -27.61, tolerance: 0.03 },
    { name: "a reading of 0 lies at the left end for every reference", vu: 0, reference: -6, angle: -49.99, tolerance: 0.01 },
  ];
  it("follow each reading through the reference level at once", async () => {
    const page = await freshPage();
    for (const c of cases) {
      await page.evaluate((ref) => window.__tarnwell.setRelay("reference", ref), c.reference);
      await h.sendMeter(page, { vuL: c.vu, vuR: c.vu });
      const angles = h.needleAngles(await h.nextFrameCalls(page), PIVOTS);
      for (const angle of angles) assert.ok(Math.abs(angle - c.angle) <= c.tolerance, `${c.name}: ${angle}`);
    }
    await page.context().close();
  });

  it("are drawn on the dial: dark along the needle, paper beside it", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { vuL: 0.089 });
    await h.runFrames(page, 1);
    const a = (20.79 * Math.PI) / 180;
    const along = [PIVOTS[0][0] + 0.6 * R * Math.sin(a), PIVOTS[0][1] - 0.6 * R * Math.cos(a)];
    const [r, g, b] = await h.pixel(page, along[0], along[1]);
    assert.ok(r + g + b < 250, `needle pixel ${[r, g, b]}`);
    const [pr, pg, pb] = await h.pixel(page, along[0] - 12, along[1]);
    assert.ok(pr > 180 && pg > 160 && pb > 110 && pr > pb, `paper pixel ${[pr, pg, pb]}`);
    await page.context().close();
  });
});

// Test helpers in the page. With window.__referenceShadow set, the needle's shadow is drawn as
// the engine's own shadow blur draws it: the first needle-coloured fill inside each dial's clip
// (the needle's first coat, on the page's own path) gets the shadow, and the page's other shadow
// drawing is left out. window.__dialPixels() reads both dial windows back in device pixels.
const SHADOW_CHECK = `(() => {
  const proto = CanvasRenderingContext2D.prototype;
  const { clip, fill, drawImage } = proto;
  let coatAhead = false;
  window.__referenceShadow = false;
  const onScreen = (g) => window.__referenceShadow && g.canvas.id === "vu";
  proto.clip = function (...args) {
    if (onScreen(this)) coatAhead = true;
    return clip.apply(this, args);
  };
  proto.drawImage = function (image, ...rest) {
    if (onScreen(this) && image.width !== this.canvas.width) return;
    return drawImage.call(this, image, ...rest);
  };
  proto.fill = function (...args) {
    if (!onScreen(this) || !coatAhead || this.fillStyle !== "#241a10") return fill.apply(this, args);
    coatAhead = false;
    const dpr = devicePixelRatio;
    this.save();
    this.shadowColor = "rgba(40,25,10,0.30)";
    this.shadowOffsetX = 2.5 * dpr;
    this.shadowOffsetY = 4 * dpr;
    this.shadowBlur = 3 * dpr;
    fill.apply(this, args);
    this.restore();
  };
  window.__dialPixels = () => {
    const g = document.getElementById("vu").getContext("2d");
    const r = devicePixelRatio;
    return [16, 287].map((x) => g.getImageData(Math.round(x * r), Math.round(16 * r), Math.round(257 * r), Math.round(222 * r)).data);
  };
})();`;

describe("needle shadow", () => {
  // Needle angles in degrees for L and R in one frame, and the reading that gives each.
  const pairs = [[-49.999, 28], [-30, 50], [-12, 7]];
  const readingAt = (deg) => (deg < -49.99 ? 0 : 10 ** ((20 * Math.log10((deg + 50) / 100) + 3 - 18) / 20) / Math.SQRT2);

  for (const ratio of [1, 1.5]) {
    it(`matches the engine's own blurred shadow at six angles, ratio ${ratio}`, async () => {
      const { page } = await h.openPage(env, { ratio, before: SHADOW_CHECK });
      await h.runFrames(page, 1);
      for (const [left, right] of pairs) {
        await h.sendMeter(page, { vuL: readingAt(left), vuR: readingAt(right) });
        await h.runFrames(page, 1);
        await page.evaluate(() => { window.__drawn = window.__dialPixels(); window.__referenceShadow = true; });
        await h.runFrames(page, 1);
        // The largest difference of a colour channel, and how many pixels differ by more than 2 of 255.
        const diff = await page.evaluate(() => {
          window.__referenceShadow = false;
          const reference = window.__dialPixels();
          let worst = 0;
          let over2 = 0;
          window.__drawn.forEach((drawn, d) => {
            for (let i = 0; i < drawn.length; i += 4) {
              const delta = Math.max(...[0, 1, 2].map((c) => Math.abs(drawn[i + c] - reference[d][i + c])));
              worst = Math.max(worst, delta);
              if (delta > 2) over2++;
            }
          });
          return { worst, over2 };
        });
        assert.ok(diff.worst <= 6 && diff.over2 <= 250, `needles at ${left} and ${right} degrees: ${JSON.stringify(diff)}`);
      }
      await page.context().close();
    });
  }
});

describe("peak hold", () => {
  const heldLeft = async (page) => h.peakReadouts(await h.nextFrameCalls(page))[0];
  const dbOf = (text) => Number(text.slice(3, -5));

  it("holds 1.2 s, then falls at 12 dB/s to -∞", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkL: -3 });
    assert.equal(await heldLeft(page), "PK -3.0 dBFS");
    await h.sendMeter(page, { pkL: -100 });
    await h.runFrames(page, 73);
    assert.equal(await heldLeft(page), "PK -3.0 dBFS", "still held after 1.184 s");
    await h.runFrames(page, 2);
    const early = dbOf(await heldLeft(page));
    assert.ok(early <= -3.1 && early >= -3.4, `falls right after the hold: ${early}`);
    await h.runFrames(page, 49);
    const later = dbOf(await heldLeft(page));
    assert.ok(Math.abs(early - later - 9.6) <= 0.1, `0.8 s of fall: ${early} -> ${later}`);
    await h.runFrames(page, 430);
    assert.notEqual(await heldLeft(page), "PK -∞ dBFS");
    await h.runFrames(page, 20);
    assert.equal(await heldLeft(page), "PK -∞ dBFS");
    await page.context().close();
  });

  it("never falls below the current peak, and a new or equal peak restarts the hold", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkL: -3 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, { pkL: -6 });
    await h.runFrames(page, 200);
    assert.equal(await heldLeft(page), "PK -6.0 dBFS");
    await h.sendMeter(page, { pkL: -6 });
    await h.runFrames(page, 70);
    await h.sendMeter(page, { pkL: -100 });
    assert.equal(await heldLeft(page), "PK -6.0 dBFS", "held again from the equal peak");
    await page.context().close();
  });

  // The editor sends a little faster than the page draws: two messages can fall between two
  // frames. Each channel in turn has the highest peaks, in the earlier message.
  const earlierHighest = [
    { first: { pkL: 0.4, pkR: -4, tpL: 0.6, tpR: -3.5 }, readouts: ["PK +0.4 dBFS", "PK -4.0 dBFS"] },
    { first: { pkL: -4, pkR: 0.4, tpL: -3.5, tpR: 0.6 }, readouts: ["PK -4.0 dBFS", "PK +0.4 dBFS"] },
  ];
  it("takes the highest peaks of every message since the last frame", async () => {
    for (const c of earlierHighest) {
      const page = await freshPage();
      await h.sendMeter(page, c.first);
      await h.sendMeter(page, { pkL: -40, pkR: -40, tpL: -40, tpR: -40 });
      const calls = await h.nextFrameCalls(page);
      assert.deepEqual(h.peakReadouts(calls), c.readouts);
      assert.equal(h.litLamps(calls), 1, c.readouts.join());
      assert.equal(h.field(calls, 2).value, "+0.6", c.readouts.join());
      await page.context().close();
    }
  });

  it("advances by at most 0.1 s across a long gap between frames", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkL: -3 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, { pkL: -100 });
    await page.clock.fastForward(2000);
    await h.runFrames(page, 67);
    assert.equal(await heldLeft(page), "PK -3.0 dBFS", "1.1 s of hold left after the gap");
    await h.runFrames(page, 3);
    assert.notEqual(await heldLeft(page), "PK -3.0 dBFS");
    await page.context().close();
  });
});

// A page that starts inside an open editor, as one brought back after its web engine ended:
// the editor answers with what it held for the page. The answer waits until the test's clock
// stands still, so that the holds count from a known time.
describe("peaks held by the editor", () => {
  const KEPT = JSON.stringify({ truePeak: 0.3, left: { peak: -3, holdSeconds: 0.5 }, right: { peak: 0.4, holdSeconds: 1.2 } });

  async function pageUnderEditor() {
    const before = `window.__tarnwellHoldAnswers = true; window.__tarnwellHeldPeaks = ${JSON.stringify(KEPT)};`;
    const { page } = await h.openPage(env, { before });
    await h.runFrames(page, 1);
    return page;
  }

  const released = (page) => page.evaluate(() => window.__tarnwell.releaseAnswers());

  it("go on in the page: the true-peak maximum, and each hold with the hold time it had left", async () => {
    const page = await pageUnderEditor();
    assert.equal(await page.evaluate(() => window.__tarnwell.nativeCalls("heldPeaks")), 1);
    await released(page);
    let calls = await h.nextFrameCalls(page);
    assert.deepEqual([h.field(calls, 2).value, h.field(calls, 2).color], ["+0.3", "#e8604d"]);
    assert.deepEqual(h.peakReadouts(calls), ["PK -3.0 dBFS", "PK +0.4 dBFS"]);
    assert.equal(h.litLamps(calls), 1);

    await h.sendMeter(page, { pkL: -40, pkR: -40, tpL: -40, tpR: -40 });
    await h.runFrames(page, 26);
    assert.deepEqual(h.peakReadouts(await h.nextFrameCalls(page)), ["PK -3.0 dBFS", "PK +0.4 dBFS"], "0.448 s on");
    await h.runFrames(page, 12);
    calls = await h.nextFrameCalls(page);
    const [left, right] = h.peakReadouts(calls);
    const leftDb = Number(left.slice(3, -5));
    assert.ok(leftDb < -3 && leftDb > -3 - 12 * 0.2, `0.656 s on, the left hold falls: ${left}`);
    assert.equal(right, "PK +0.4 dBFS");
    assert.equal(h.litLamps(calls), 1);
    assert.equal(h.field(calls, 2).value, "+0.3");
    await page.context().close();
  });

  // A click that lands before the answer: the answer was taken before the editor saw the reset.
  const resetFirst = [
    { name: "true peak", at: [400, 280], truePeak: "-∞", readouts: ["PK -3.0 dBFS", "PK +0.4 dBFS"] },
    { name: "peak holds", at: [500, 100], truePeak: "+0.3", readouts: ["PK -∞ dBFS", "PK -∞ dBFS"] },
  ];
  it("leave a reset clicked before the editor's answer standing", async () => {
    for (const c of resetFirst) {
      const page = await pageUnderEditor();
      await page.mouse.click(...c.at);
      await released(page);
      const calls = await h.nextFrameCalls(page);
      assert.deepEqual([h.field(calls, 2).value, ...h.peakReadouts(calls)], [c.truePeak, ...c.readouts], c.name);
      await page.context().close();
    }
  });
});

describe("OVER lamp", () => {
  it("lights while the held peak is at or above full scale", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkL: -0.1, pkR: 0 });
    const calls = await h.nextFrameCalls(page);
    assert.deepEqual(h.peakReadouts(calls), ["PK -0.1 dBFS", "PK 0.0 dBFS"]);
    assert.equal(h.litLamps(calls), 1);
    await page.context().close();
  });

  it("stays lit through the hold and the first 0.033 s of the fall of +0.4", async () => {
    const page = await freshPage();
    const lamps = async () => h.litLamps(await h.nextFrameCalls(page));
    await h.sendMeter(page, { pkL: 0.4 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, { pkL: -100 });
    await h.runFrames(page, 73);
    assert.equal(await lamps(), 1, "held");
    await h.runFrames(page, 2);
    assert.equal(await lamps(), 1, "and through the first 0.033 s of its fall");
    await h.runFrames(page, 3);
    assert.equal(await lamps(), 0);
    await page.context().close();
  });

  it("glows red on screen when lit and stays dark otherwise", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkR: 0.4 });
    await h.runFrames(page, 1);
    const lampL = await h.pixel(page, 16 + 257 - 19, 16 + 19 + 1);
    const lampR = await h.pixel(page, 287 + 257 - 19, 16 + 19 + 1);
    assert.ok(lampR[0] > 200 && lampR[1] < 140, `lit ${lampR}`);
    assert.ok(lampL[0] < 140, `dark ${lampL}`);
    await page.context().close();
  });
});

describe("meter intake", () => {
  it("keeps the previous readings when a message is not JSON", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { pkL: -6, lufsST: -20.5, lra: 3 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, "{\"vuL\":0.1,");
    await h.sendMeter(page, "nonsense");
    const calls = await h.nextFrameCalls(page);
    assert.equal(h.field(calls, 0).value, "-20.5");
    assert.equal(h.field(calls, 3).value, "3.0");
    assert.equal(h.peakReadouts(calls)[0], "PK -6.0 dBFS");
    await page.context().close();
  });

  it("draws a message without tpL, tpR and lra as no true peak and no range", async () => {
    const page = await freshPage();
    await h.sendMeter(page, { tpL: -2, tpR: -4, lra: 5 });
    await h.runFrames(page, 1);
    await h.sendMeter(page, "{\"vuL\":0.010000,\"vuR\":0.010000,\"pkL\":-12.00,\"pkR\":-12.00,\"lufsST\":-18.00,\"lufsI\":-19.00}");
    const calls = await h.nextFrameCalls(page);
    assert.equal(h.field(calls, 2).value, "-2.0", "true-peak maximum kept");
    assert.equal(h.field(calls, 3).value, "—");
    assert.equal(h.field(calls, 0).value, "-18.0");
    await page.context().close();
  });

  // Each message carries the bad value in all nine readings, after readings that show on every field.
  const KEYS = ["vuL", "vuR", "pkL", "pkR", "lufsST", "lufsI", "tpL", "tpR", "lra"];
  const every = (value) => "{" + KEYS.map((k) => `"${k}":${value}`).join(",") + "}";
  const bad = [
    { name: "null", text: every("null") },
    { name: "a number in a string", text: every("\"-6.00\"") },
    { name: "true", text: every("true") },
    { name: "false", text: every("false") },
    { name: "beyond the float range (Infinity once parsed)", text: every("1e999") },
    { name: "no keys at all", text: "{}" },
    { name: "a message that is not an object", text: "null" },
  ];
  const readable = { vuL: 0.089, vuR: 0.089, lufsST: -20, lufsI: -21, lra: 5 };
  const shown = (calls) => ({
    needles: h.needleAngles(calls, PIVOTS).map((a) => a.toFixed(2)),
    readouts: h.peakReadouts(calls),
    lamps: h.litLamps(calls),
    fields: [0, 1, 2, 3].map((i) => h.field(calls, i).value),
  });
  it("shows a reading that is missing or not a finite number as absent, and keeps drawing", async () => {
    const { page, console: lines } = await h.openPage(env);
    for (const c of bad) {
      await h.sendMeter(page, readable);
      assert.deepEqual(shown(await h.nextFrameCalls(page)).fields, ["-20.0", "-21.0", "-∞", "5.0"], c.name);
      await h.sendMeter(page, c.text);
      assert.deepEqual(shown(await h.nextFrameCalls(page)), {
        needles: ["-50.00", "-50.00"], readouts: ["PK -∞ dBFS", "PK -∞ dBFS"], lamps: 0, fields: ["-∞", "-∞", "-∞", "—"],
      }, c.name);
      await page.evaluate(() => { window.__tarnwell.calls.length = 0; });
      for (let i = 0; i < 10; i++) {
        await h.sendMeter(page, readable);
        await h.runFrames(page, 1);
      }
      assert.equal(await framesDrawn(page), 10, `${c.name}: the loop goes on`);
    }
    assert.deepEqual(lines.filter((l) => l.startsWith("pageerror")), []);
    await page.context().close();
  });

  it("takes a payload that arrives already parsed as it is", async () => {
    const page = await freshPage();
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend("meter", JSON.stringify({ vuL: 0, vuR: 0, pkL: -1, pkR: -1, lufsST: -9, lufsI: -9 })));
    const calls = await h.nextFrameCalls(page);
    assert.equal(h.field(calls, 0).value, "-9.0");
    await page.context().close();
  });
});

describe("frame loop", () => {
  const framesIn = async (page, ms) => {
    await page.evaluate(() => { window.__tarnwell.calls.length = 0; });
    await page.clock.runFor(ms);
    return framesDrawn(page);
  };

  it("draws every animation frame while visible and every 33 ms while hidden", async () => {
    const page = await freshPage();
    assert.equal(await framesIn(page, 160), 10);
    await page.evaluate(() => Object.defineProperty(document, "hidden", { configurable: true, get: () => true }));
    await h.runFrames(page, 1);
    assert.equal(await framesIn(page, 330), 10);
    await page.context().close();
  });

  it("goes on through a canvas that measures zero and draws again when it has a size", async () => {
    const { page, console: lines } = await h.openPage(env);
    await h.runFrames(page, 1);
    await page.evaluate(() => { document.getElementById("vu").style.display = "none"; });
    assert.ok(await framesIn(page, 160) >= 9);
    assert.deepEqual(await page.evaluate(() => [document.getElementById("vu").width, document.getElementById("vu").height]), [1, 1]);
    await page.evaluate(() => { document.getElementById("vu").style.display = ""; });
    await h.sendMeter(page, { lufsST: -12 });
    const calls = await h.nextFrameCalls(page);
    assert.equal(h.field(calls, 0).value, "-12.0");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("vu").width, document.getElementById("vu").height]), [560, 360]);
    assert.deepEqual(lines.filter((l) => l.startsWith("pageerror")), []);
    await page.context().close();
  });
});
