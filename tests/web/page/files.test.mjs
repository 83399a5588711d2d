import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, ftruncateSync, mkdtempSync, openSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import * as h from "./harness.mjs";
import { floatWav, noise, rawOf, sine, withSample } from "./wav.mjs";

const LIMIT = 500 * 1024 * 1024;
const EMPTY = ["DROP AUDIO FILE", "or click to choose · integrated LUFS"];
const ERROR = ["COULD NOT READ FILE", "try a wav / aiff / mp3 …"];

// Counts file reads, decodes and audio contexts made and closed. With __spy.hold set to "read"
// or "decode", the next file's read or decode is held until __spy.release() lets it go; release
// returns the held promise, whose waiting page code then runs before the caller's.
const SPIES = `(() => {
  const spy = (window.__spy = { reads: 0, decodes: 0, made: 0, closed: 0, hold: null, release: null });
  const held = (stage, result) => {
    if (spy.hold !== stage) return result;
    spy.hold = null;
    let release;
    const promise = new Promise((resolve) => { release = () => resolve(result); });
    spy.release = () => { release(); return promise; };
    return promise;
  };
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () { spy.reads++; return held("read", read.call(this)); };
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) { super(...args); spy.made++; }
    decodeAudioData(...args) { spy.decodes++; return held("decode", super.decodeAudioData(...args)); }
    close() { spy.closed++; return super.close(); }
  };
})();`;

// Every text the zone has shown, in order.
const RECORDER = `(() => {
  const zone = document.getElementById("dropZone");
  const shown = (window.__shown = []);
  const note = () => {
    const text = [document.getElementById("dropMain").textContent, document.getElementById("dropSub").textContent].join(" | ");
    if (shown.at(-1) !== text) shown.push(text);
  };
  new MutationObserver(note).observe(zone, { subtree: true, childList: true, characterData: true });
})();`;

let env;
let dir;
let rate;
before(async () => {
  env = await h.setup();
  dir = mkdtempSync(join(tmpdir(), "tarnwell-files-"));
  const { page } = await h.openPage(env);
  rate = await page.evaluate(() => { const c = new AudioContext(); c.close(); return c.sampleRate; });
  await page.context().close();
});
after(async () => { await env.teardown(); rmSync(dir, { recursive: true, force: true }); });

// The editor with its drawer opened from the chevron.
async function filePage() {
  const opened = await h.openPage(env, { height: 560, before: SPIES });
  await opened.page.click("#toolsBtn");
  await opened.page.evaluate(RECORDER);
  return opened;
}

const zone = (page) => page.evaluate(() => ({
  main: document.getElementById("dropMain").textContent,
  sub: document.getElementById("dropSub").textContent,
  hover: document.getElementById("dropZone").classList.contains("hover"),
  done: document.getElementById("dropZone").classList.contains("done"),
}));

const wavFile = (name, buffer) => ({ name, mimeType: "audio/wav", buffer });

// As a user chooses: a click in the zone opens the file chooser.
async function choose(page, files) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#dropZone")]);
  await chooser.setFiles(files);
}

// Waits, without moving the page's clock, until the page reports true.
async function until(page, condition) {
  for (let i = 0; i < 2000; i++) {
    if (await page.evaluate(condition)) return;
    await new Promise((r) => setTimeout(r, 5));
  }
  throw new Error(`never true: ${condition}`);
}

// Lets time run, a frame at a time, until the analysis has ended.
async function finish(page) {
  for (let i = 0; i < 4000; i++) {
    const z = await zone(page);
    if (!z.main.startsWith("ANALYZING")) return z;
    await h.runFrames(page, 1);
    await new Promise((r) => setTimeout(r, 2));
  }
  throw new Error("analysis never ended");
}

async function measure(page, name, buffer) {
  await choose(page, wavFile(name, buffer));
  return finish(page);
}

// A real drag and drop through the browser: the files enter over the meters and are dropped at
// the point given. Returns the dropped files' URLs.
const METERS = [100, 100];
async function drop(page, files, [x, y] = METERS) {
  const paths = files.map(([name, buffer]) => {
    const path = join(dir, name);
    writeFileSync(path, buffer);
    return path;
  });
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  const cdp = await page.context().newCDPSession(page);
  for (const [type, at] of [["dragEnter", METERS], ["dragOver", METERS], ["dragOver", [x, y]], ["drop", [x, y]]])
    await cdp.send("Input.dispatchDragEvent", { type, x: at[0], y: at[1], data });
  await cdp.detach();
  return paths.map((path) => pathToFileURL(path).href);
}

// The browser's tabs showing the given URLs: a drop that the page leaves to the browser opens
// the file in a tab of its own.
async function tabsShowing(urls) {
  const browser = await env.browser.newBrowserCDPSession();
  const { targetInfos } = await browser.send("Target.getTargets");
  await browser.detach();
  return targetInfos.filter((t) => t.type === "page" && urls.includes(t.url)).map((t) => t.url);
}

const stereoSine = (seconds, r = 48000) =>
  floatWav({ rate: r, channels: 2, frames: Math.round(seconds * r), sample: sine(997, 0.5, r) });
const monoSine = (seconds, r = 48000) =>
  floatWav({ rate: r, channels: 1, frames: Math.round(seconds * r), sample: sine(997, 0.5, r) });

describe("file loudness", () => {
  it("measures stereo, mono, short, silent and six-channel files", async () => {
    const { page } = await filePage();
    assert.deepEqual(await zone(page), { main: EMPTY[0], sub: EMPTY[1], hover: false, done: false });
    const loud = sine(997, 0.9, rate);
    const cases = [
      { name: "stereo.wav", wav: stereoSine(2), main: "-6.0 LUFS" },
      { name: "mono.wav", wav: monoSine(2), main: "-9.0 LUFS" },
      { name: "390ms.wav", wav: stereoSine(0.39, rate), main: "-∞ LUFS" },
      { name: "400ms.wav", wav: stereoSine(0.4, rate), main: "-6.0 LUFS" },
      { name: "silence.wav", wav: floatWav({ rate, channels: 2, frames: rate, sample: () => 0 }), main: "-∞ LUFS" },
      { name: "six.wav", wav: floatWav({ rate, channels: 6, frames: rate, sample: (i, c) => (c < 2 ? sine(997, 0.5, rate)(i) : loud(i)) }), main: "≈ -6.0 LUFS" },
    ];
    for (const c of cases) {
      const z = await measure(page, c.name, c.wav);
      assert.deepEqual(z, { main: c.main, sub: c.name, hover: false, done: true }, c.name);
    }
    await page.screenshot({ path: join(h.SCREENSHOTS, "drop-done.png") });
    const spy = await page.evaluate(() => window.__spy);
    assert.equal(spy.closed, spy.made, "every audio context is closed");
    await page.context().close();
  });

  it("shows progress after every half second of audio", async () => {
    const { page } = await filePage();
    await measure(page, "three.wav", stereoSine(3, rate));
    const shown = await page.evaluate(() => window.__shown);
    assert.deepEqual(shown, [
      "ANALYZING 0% | three.wav", "ANALYZING 17% | three.wav", "ANALYZING 33% | three.wav", "ANALYZING 50% | three.wav",
      "ANALYZING 67% | three.wav", "ANALYZING 83% | three.wav", "ANALYZING 100% | three.wav", "-6.0 LUFS | three.wav",
    ]);
    await page.context().close();
  });

  it("refuses a file above 500 MiB without reading it, and reads one of exactly that size", async () => {
    const { page, console: log } = await filePage();
    const sparse = (name, size) => {
      const path = join(dir, name);
      const fd = openSync(path, "w");
      ftruncateSync(fd, size);
      closeSync(fd);
      return path;
    };
    await choose(page, sparse("over.wav", LIMIT + 1));
    const z = await zone(page);
    assert.deepEqual([z.main, z.sub], ERROR, "refused at once");
    assert.equal(await page.evaluate(() => window.__spy.reads), 0);
    assert.ok(log.includes(`file too large: ${LIMIT + 1}`), log.join("\n"));

    await choose(page, sparse("limit.wav", LIMIT));
    assert.deepEqual(Object.values(await finish(page)).slice(0, 2), ERROR);
    assert.equal(await page.evaluate(() => window.__spy.reads), 1);
    assert.ok(log.some((l) => l.startsWith("LUFS analyze failed:")), log.join("\n"));
    assert.equal(log.filter((l) => l.startsWith("file too large:")).length, 1);
    rmSync(join(dir, "over.wav"));
    rmSync(join(dir, "limit.wav"));
    await page.context().close();
  });

  it("says so when the engine cannot decode the file", async () => {
    const { page, console: log } = await filePage();
    const z = await measure(page, "noise.wav", Buffer.from("RIFF, but nothing of a wave file".repeat(100)));
    assert.deepEqual(z, { main: ERROR[0], sub: ERROR[1], hover: false, done: false });
    assert.ok(log.some((l) => l.startsWith("LUFS analyze failed:")), log.join("\n"));
    await page.screenshot({ path: join(h.SCREENSHOTS, "drop-error.png") });
    const spy = await page.evaluate(() => window.__spy);
    assert.deepEqual([spy.made, spy.closed], [1, 1]);
    await page.context().close();
  });

  // Some engines' decoders never settle on no bytes at all.
  it("says so for an empty file without handing it to the decoder", async () => {
    const { page, console: log } = await filePage();
    const z = await measure(page, "empty.wav", Buffer.alloc(0));
    assert.deepEqual(z, { main: ERROR[0], sub: ERROR[1], hover: false, done: false });
    assert.equal(log.filter((l) => l.startsWith("LUFS analyze failed:")).length, 1, log.join("\n"));
    assert.equal(await page.evaluate(() => window.__spy.decodes), 0);
    await page.context().close();
  });

  // The first file, six channels at a level of its own, is held in its read or its decode, or
  // waits between two slices, when the second is chosen.
  const stages = [
    { stage: "read", hold: "read", work: [1, 1, 1] },
    { stage: "decode", hold: "decode", work: [2, 2, 2] },
    { stage: "measuring", hold: null, work: [2, 2, 2] },
  ];
  it("lets a newer file take over from one still being read, decoded or measured", async () => {
    const first = floatWav({ rate, channels: 6, frames: 3 * rate, sample: sine(997, 0.25, rate) });
    for (const s of stages) {
      const { page, console: log } = await filePage();
      await page.evaluate((stage) => { window.__spy.hold = stage; }, s.hold);
      await choose(page, wavFile("first.wav", first));
      await until(page, () => window.__spy.release !== null || document.getElementById("dropMain").textContent === "ANALYZING 17%");
      if (!s.hold) await page.screenshot({ path: join(h.SCREENSHOTS, "drop-analyzing.png") });
      await choose(page, wavFile("second.wav", stereoSine(1, rate)));
      await until(page, () => document.getElementById("dropMain").textContent === "ANALYZING 50%");
      if (s.hold) await page.evaluate(() => window.__spy.release());
      assert.deepEqual(await finish(page), { main: "-6.0 LUFS", sub: "second.wav", hover: false, done: true }, s.stage);
      await h.runFrames(page, 60);
      const shown = await page.evaluate(() => window.__shown);
      assert.equal(shown.at(-1), "-6.0 LUFS | second.wav", s.stage);
      const firstShown = shown.findLastIndex((t) => t.includes("first.wav"));
      assert.equal(shown[firstShown + 1], "ANALYZING 0% | second.wav", `${s.stage}: the zone moves to the second file from 0 %`);
      const sinceSecond = shown.slice(firstShown + 1);
      assert.ok(!sinceSecond.some((t) => t.includes("first.wav")), shown.join("\n"));
      const progress = sinceSecond.filter((t) => t.startsWith("ANALYZING")).map((t) => parseInt(t.slice(10), 10));
      assert.deepEqual(progress, [0, 50, 100], `${s.stage}: only the second file's progress`);
      const spy = await page.evaluate(() => window.__spy);
      assert.deepEqual([spy.decodes, spy.made, spy.closed], s.work, `${s.stage}: decodes, audio contexts made and closed`);
      assert.ok(!log.some((l) => l.startsWith("LUFS analyze failed:") || l.startsWith("pageerror")), `${s.stage}: the first ends silently`);
      await page.context().close();
    }
  });

  it("measures the same file chosen twice, and only the first of several dropped files", async () => {
    const { page } = await filePage();
    const wav = monoSine(1, rate);
    await measure(page, "same.wav", wav);
    assert.equal(await page.evaluate(() => document.getElementById("fileInput").value), "");
    await measure(page, "same.wav", wav);
    const shown = await page.evaluate(() => window.__shown);
    assert.equal(shown.filter((t) => t === "ANALYZING 0% | same.wav").length, 2);

    await drop(page, [["a.wav", wav], ["b.wav", stereoSine(1, rate)]]);
    assert.deepEqual(await finish(page), { main: "-9.0 LUFS", sub: "a.wav", hover: false, done: true });
    assert.ok(!(await page.evaluate(() => window.__shown)).some((t) => t.includes("b.wav")));
    await page.context().close();
  });

  it("measures a file dropped over the meters or in the zone, and keeps the page", async () => {
    const { page } = await filePage();
    const box = await page.locator("#dropZone").boundingBox();
    const drops = [
      { name: "meters.wav", at: METERS, wav: stereoSine(1, rate), main: "-6.0 LUFS" },
      { name: "zone.wav", at: [box.x + 30, box.y + 30], wav: monoSine(1, rate), main: "-9.0 LUFS" },
    ];
    for (const d of drops) {
      const urls = await drop(page, [[d.name, d.wav]], d.at);
      assert.deepEqual(await tabsShowing(urls), [], `${d.name}: no tab opens the file`);
      assert.deepEqual(await finish(page), { main: d.main, sub: d.name, hover: false, done: true }, d.name);
    }
    assert.equal(page.url(), env.server.url);
    await page.context().close();
  });

  it("lights the zone while a drag is over the window, except in the done state", async () => {
    const { page } = await filePage();
    const drag = (type, related) => page.evaluate(([t, r]) => document.getElementById(r ? "drawer" : "app")
      .dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, relatedTarget: r ? document.getElementById("dropZone") : null })), [type, related]);
    const look = () => page.evaluate(() => [getComputedStyle(document.getElementById("dropMain")).color,
      getComputedStyle(document.getElementById("dropZone"), "::after").borderTopColor]);
    const idle = await look();
    await drag("dragenter");
    assert.ok((await zone(page)).hover);
    assert.deepEqual(await look(), ["rgb(207, 224, 255)", "rgb(127, 178, 255)"]);
    await page.screenshot({ path: join(h.SCREENSHOTS, "drop-hover.png") });
    await drag("dragleave", true);
    assert.ok((await zone(page)).hover, "moving between elements keeps the hover");
    await drag("dragleave", false);
    assert.ok(!(await zone(page)).hover, "leaving the window ends it");
    assert.deepEqual(await look(), idle);

    await page.evaluate(() => document.body.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() })));
    assert.deepEqual(await zone(page), { main: EMPTY[0], sub: EMPTY[1], hover: false, done: false }, "a drop without a file changes nothing");

    await measure(page, "done.wav", monoSine(0.5, rate));
    const done = await look();
    await drag("dragenter");
    assert.ok((await zone(page)).hover);
    assert.deepEqual(await look(), done);
    assert.deepEqual(done, ["rgb(238, 241, 245)", "rgba(122, 138, 166, 0.16)"]);
    await page.context().close();
  });

  it("agrees with libebur128 within 0.1 LU, and with the plug-in on samples that are not finite", async () => {
    const peer = process.env.TARNWELL_EBUR128;
    assert.ok(peer, "TARNWELL_EBUR128 names the libebur128 helper");
    const plugin = process.env.TARNWELL_MEASURE_FILE;
    assert.ok(plugin, "TARNWELL_MEASURE_FILE names the plug-in's file measurement");
    const dB = (g) => 10 ** (g / 20);
    const programmes = [
      { name: "steps-44k.wav", rate: 44100, seconds: 16, channels: 2,
        sample: (() => { const n = [noise(1, 3000, 44100), noise(2, 3000, 44100)]; return (i, c) => dB([-8, -30, -14, -45][Math.floor(i / 176400)] - 3 * c) * 8 * n[c](); })() },
      { name: "bursts-96k.wav", rate: 96000, seconds: 12, channels: 2,
        sample: (() => { const n = [noise(3, 2000, 96000), noise(4, 2000, 96000)]; return (i, c) => (i % 144000 < 60000 ? dB(-10) : dB(-62)) * 8 * n[c](); })() },
      { name: "tones-96k-mono.wav", rate: 96000, seconds: 8, channels: 1,
        sample: (i) => dB(-6 - 6 * Math.floor(i / 96000)) * Math.sin((2 * Math.PI * (200 + 700 * Math.floor(i / 192000)) * i) / 96000) },
      // At the audio context's own rate: no resampler spreads a sample that is not finite.
      { name: "steps-own-rate.wav", rate, seconds: 6, channels: 2,
        sample: (() => { const n = [noise(5, 2500, rate), noise(6, 2500, rate)]; return (i, c) => dB([-18, -30, -22][Math.floor(i / (2 * rate))]) * 8 * n[c](); })() },
    ];
    const { page } = await filePage();
    const readings = {};
    for (const p of programmes) {
      const wav = floatWav({ rate: p.rate, channels: p.channels, frames: p.seconds * p.rate, sample: p.sample });
      const expected = Number(execFileSync(peer, [String(p.channels), String(p.rate)], { input: rawOf(wav) }).toString());
      const z = await measure(page, p.name, wav);
      const shown = Number(z.main.replace(" LUFS", ""));
      assert.ok(Math.abs(shown - expected) <= 0.1, `${p.name}: page ${shown}, libebur128 ${expected}`);
      readings[p.name] = { wav, main: z.main };
    }

    // One sample that is not finite, measured as 0, leaves the reading of the file without it.
    const clean = readings["steps-own-rate.wav"];
    for (const [name, frame, channel, value] of [["nan.wav", rate, 0, NaN], ["infinity.wav", rate, 1, Infinity], ["minus-infinity.wav", 3 * rate, 0, -Infinity]]) {
      const z = await measure(page, name, withSample(clean.wav, { channels: 2, frame, channel, value }));
      assert.equal(z.main, clean.main, name);
    }

    // It also restarts its channel's filters, as in the plug-in: on a steady offset with such a
    // sample every 100 ms, each restart shows as a step.
    const offset = floatWav({ rate, channels: 2, frames: 4 * rate, sample: (i) => (i % (rate / 10) === 0 ? NaN : 0.5) });
    const path = join(dir, "offset.wav");
    writeFileSync(path, offset);
    const expected = JSON.parse(execFileSync(plugin, [path]).toString()).lufsI;
    const shown = Number((await measure(page, "offset.wav", offset)).main.replace(" LUFS", ""));
    assert.ok(Math.abs(shown - expected) <= 0.1, `offset.wav: page ${shown}, plug-in ${expected}`);
    await page.context().close();
  });
});
