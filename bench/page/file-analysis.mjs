// Seconds for the page to measure the integrated loudness of a 5-minute 48 kHz stereo WAV in
// headless Chromium, beside ffmpeg's ebur128 filter on the same file, and the frame rate of the
// meters while the page measures.
//
// usage: node bench/page/file-analysis.mjs [resource server program] [minutes]
// The server defaults to build/bin/web_resource_server (built with the tests).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as h from "../../tests/web/page/harness.mjs";
import { noise, pcm16Wav } from "../../tests/web/page/wav.mjs";

const program = process.argv[2] || process.env.TARNWELL_RESOURCE_SERVER || "build/bin/web_resource_server";
const MINUTES = Number(process.argv[3] || 5);
const RATE = 48000;
process.env.TARNWELL_RESOURCE_SERVER = program;

// Counts animation frames, keeps the timestamps of the zone's changes of text, and adds up the
// script time from each 0 ms timer's firing to the next one's request: the filtering itself.
const PROBE = `(() => {
  const probe = (window.__probe = { frames: [], texts: [], busy: 0 });
  const timeout = window.setTimeout.bind(window);
  let firedAt = null;
  window.setTimeout = (fn, ms, ...args) => {
    if (ms === 0 && firedAt !== null) probe.busy += performance.now() - firedAt;
    firedAt = null;
    return timeout((...a) => { if (ms === 0) firedAt = performance.now(); fn(...a); }, ms, ...args);
  };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((ts) => { probe.frames.push(performance.now()); callback(ts); });
  document.addEventListener("DOMContentLoaded", () => {
    const main = document.getElementById("dropMain");
    new MutationObserver(() => probe.texts.push([performance.now(), main.textContent])).observe(main, { childList: true, characterData: true, subtree: true });
  });
})();`;

// A programme of level steps and quiet passages, so that both gates have work to do.
const dir = mkdtempSync(join(tmpdir(), "tarnwell-bench-"));
const file = join(dir, "programme.wav");
const n = [noise(11, 4000, RATE), noise(12, 4000, RATE)];
const levels = [0.9, 0.3, 1.2, 0.05, 0.6];
writeFileSync(file, pcm16Wav({
  rate: RATE, channels: 2, frames: MINUTES * 60 * RATE,
  sample: (i, c) => levels[Math.floor(i / (20 * RATE)) % levels.length] * 1.5 * n[c](),
}));

const t0 = performance.now();
const ffmpegLog = spawnSync("ffmpeg", ["-nostats", "-hide_banner", "-i", file, "-af", "ebur128", "-f", "null", "-"],
  { stdio: ["ignore", "ignore", "pipe"], maxBuffer: 1 << 30 }).stderr.toString();
const ffmpegSeconds = (performance.now() - t0) / 1000;
const ffmpegI = /Integrated loudness:\s+I:\s+(-?[\d.]+) LUFS/.exec(ffmpegLog)?.[1];

const env = await h.setup();
const { page } = await h.openPage(env, { height: 560, before: PROBE, clock: false });
await new Promise((r) => setTimeout(r, 1000));
const idle = await page.evaluate(() => {
  const f = window.__probe.frames.filter((t) => t > performance.now() - 1000);
  return f.length;
});
const start = await page.evaluate(() => performance.now());
await page.setInputFiles("#fileInput", file);
for (;;) {
  const text = await page.evaluate(() => document.getElementById("dropMain").textContent);
  if (!text.startsWith("ANALYZING")) break;
  await new Promise((r) => setTimeout(r, 50));
}
const { frames, texts, busy } = await page.evaluate(() => window.__probe);
const end = texts.at(-1)[0];
const firstSlice = texts.find(([, t]) => /ANALYZING [1-9]/.test(t))[0];
const during = frames.filter((t) => t >= firstSlice && t <= end);
const gaps = during.slice(1).map((t, i) => t - during[i]);
const pageI = texts.at(-1)[1];
await env.teardown();
rmSync(dir, { recursive: true, force: true });

const seconds = (end - start) / 1000;
console.log(`file: ${MINUTES} min, ${RATE} Hz stereo, 16-bit WAV`);
console.log(`page: ${seconds.toFixed(2)} s in all (reading and decoding ${((firstSlice - start) / 1000).toFixed(2)} s, ` +
  `filtering ${(busy / 1000).toFixed(2)} s, the rest waiting for the yields' timers), result ${pageI}`);
console.log(`ffmpeg -af ebur128: ${ffmpegSeconds.toFixed(2)} s, I = ${ffmpegI} LUFS; ratio page/ffmpeg ${(seconds / ffmpegSeconds).toFixed(2)}`);
console.log(`frames while filtering: ${(during.length / ((end - firstSlice) / 1000)).toFixed(1)} per second ` +
  `(idle ${idle} per second), longest gap ${Math.max(...gaps).toFixed(1)} ms`);
