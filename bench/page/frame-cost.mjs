// Cost of one animation frame and of one static-layer rebuild of the editor page in headless
// Chromium at device pixel ratio 2, with live "meter" messages every 16 ms.
//
// usage: node bench/page/frame-cost.mjs [resource server program] [frames]
// The server defaults to build/bin/web_resource_server (built with the tests).
import * as h from "../../tests/web/page/harness.mjs";

const program = process.argv[2] || process.env.TARNWELL_RESOURCE_SERVER || "build/bin/web_resource_server";
const FRAMES = Number(process.argv[3] || 1200);
const REBUILDS = 60;
const GOAL_MS = 2;
process.env.TARNWELL_RESOURCE_SERVER = program;

// Times every animation-frame callback. With flushing on, a one-pixel read-back after the
// callback makes the canvas execute its queued drawing, so the time includes rasterisation.
const TIMER = `(() => {
  const bench = (window.__bench = { frames: [], flush: false, held: null });
  const raf = window.requestAnimationFrame.bind(window);
  const flush = () => document.getElementById("vu").getContext("2d").getImageData(0, 0, 1, 1);
  window.requestAnimationFrame = (callback) => {
    if (bench.held === undefined) bench.held = callback;
    else raf((ts) => {
      const t0 = performance.now();
      callback(ts);
      if (bench.flush) flush();
      bench.frames.push(performance.now() - t0);
    });
  };
  // Frames back to back on the main thread, without the compositor taking each one in between.
  bench.tightLoop = (count) => {
    const times = [];
    bench.held = undefined;
    return new Promise((resolve) => raf(() => {
      for (let i = 0; i < count; i++) {
        const frame = bench.held;
        bench.held = undefined;
        const t0 = performance.now();
        frame(t0);
        flush();
        times.push(performance.now() - t0);
      }
      const frame = bench.held;
      bench.held = null;
      window.requestAnimationFrame(frame);
      resolve(times);
    }));
  };
  let n = 0;
  setInterval(() => {
    n++;
    const s = Math.sin(n / 9);
    const v = (x, d) => x.toFixed(d);
    window.__JUCE__.backend.emitByBackend("meter", JSON.stringify("{" + [
      '"vuL":' + v(0.06 + 0.05 * s, 6), '"vuR":' + v(0.06 - 0.04 * s, 6),
      '"pkL":' + v(-6 + 5 * s, 2), '"pkR":' + v(-4 - 3 * s, 2),
      '"lufsST":' + v(-16 + 3 * s, 2), '"lufsI":' + v(-14.2, 2),
      '"tpL":' + v(-2 + s, 2), '"tpR":' + v(-3, 2), '"lra":' + v(5.5, 2)].join(",") + "}"));
  }, 16);
})();`;

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  return { n: samples.length, mean, median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}

const show = (name, s) =>
  console.log(`${name.padEnd(34)} n=${String(s.n).padStart(5)}  mean ${s.mean.toFixed(3)} ms  median ${s.median.toFixed(3)} ms  p95 ${s.p95.toFixed(3)} ms  max ${s.max.toFixed(3)} ms  (goal ${GOAL_MS} ms: ${(s.mean / GOAL_MS).toFixed(2)}x)`);

const server = await h.startServer();
const browser = await h.startBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 560, height: 360 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.addInitScript(h.FAKE_BACKEND + TIMER);
  await page.goto(server.url);
  await page.waitForFunction(() => window.__bench.frames.length > 60);

  const collect = async (flush, count) => {
    await page.evaluate((f) => { window.__bench.flush = f; window.__bench.frames.length = 0; }, flush);
    await page.waitForFunction((c) => window.__bench.frames.length >= c, count, { timeout: 0, polling: 250 });
    return page.evaluate(() => window.__bench.frames.splice(0));
  };
  show("frame (script)", stats(await collect(false, FRAMES)));
  show("frame (script + raster flush)", stats(await collect(true, FRAMES)));
  show("frame, back to back (+flush)", stats(await page.evaluate((n) => window.__bench.tightLoop(n), FRAMES)));

  const cdp = await context.newCDPSession(page);
  const rebuilds = [];
  await page.evaluate(() => { window.__bench.flush = true; });
  for (let i = 0; i < REBUILDS; i++) {
    const width = i % 2 ? 560 : 559;
    await cdp.send("Emulation.setDeviceMetricsOverride", { width, height: 360, deviceScaleFactor: 2, mobile: false });
    await page.evaluate(() => { window.__bench.frames.length = 0; });
    await page.waitForFunction(() => window.__bench.frames.length >= 2);
    const frames = await page.evaluate(() => window.__bench.frames.splice(0));
    rebuilds.push(Math.max(...frames));
  }
  show("frame with static rebuild (+flush)", stats(rebuilds));
  console.log(`canvas ${await page.evaluate(() => { const c = document.getElementById("vu"); return c.width + "x" + c.height; })} device pixels, ratio 2`);
} finally {
  await browser.close();
  server.stop();
}
