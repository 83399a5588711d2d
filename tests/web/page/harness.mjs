// Shared set-up of the browser tests: the loopback resource server, Debian's Chromium driven by
// playwright-core, and a page under a fake editor with a controlled clock.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const FAKE_BACKEND = readFileSync(join(here, "fake-backend.js"), "utf8");
export const CANVAS_RECORDER = readFileSync(join(here, "canvas-recorder.js"), "utf8");
export const SCREENSHOTS = process.env.TARNWELL_SCREENSHOTS || join(tmpdir(), "tarnwell-screenshots");
export const FRAME_MS = 16;

export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export async function startServer() {
  const program = process.env.TARNWELL_RESOURCE_SERVER;
  if (!program) throw new Error("TARNWELL_RESOURCE_SERVER names the resource server program");
  const child = spawn(program, [], { stdio: ["ignore", "pipe", "pipe"] });
  const log = [];
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => log.push(...text.split("\n").filter(Boolean)));
  const port = await new Promise((resolve, reject) => {
    child.stdout.setEncoding("utf8");
    child.stdout.once("data", (text) => resolve(Number(text.trim())));
    child.once("exit", (code) => reject(new Error(`resource server exited with ${code}`)));
  });
  return { url: `http://127.0.0.1:${port}/`, log, stop: () => child.kill() };
}

// playwright-core gives every launch a fresh, temporary user-data folder of its own.
export async function startBrowser() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
}

export async function openPage(env, { ratio = 1, width = 560, height = 360, onResponse = null } = {}) {
  const context = await env.browser.newContext({ viewport: { width, height }, deviceScaleFactor: ratio });
  if (onResponse) context.on("response", onResponse);
  const page = await context.newPage();
  const console = [];
  page.on("console", (m) => console.push(m.text()));
  page.on("pageerror", (e) => console.push(`pageerror: ${e.message}`));
  await page.addInitScript(FAKE_BACKEND + CANVAS_RECORDER);
  await page.clock.install({ time: 0 });
  await page.goto(env.server.url);
  await waitForConsole(page, console, "Tarnwell UI initialized");
  // From here on time moves only when a test moves it, one 16 ms animation frame at a time.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  return { page, console, context };
}

async function waitForConsole(page, lines, text) {
  for (let i = 0; i < 1200 && !lines.includes(text); i++) await new Promise((r) => setTimeout(r, 25));
  if (!lines.includes(text)) throw new Error(`page never logged "${text}"`);
}

export async function setup() {
  const server = await startServer();
  const browser = await startBrowser();
  mkdirSync(SCREENSHOTS, { recursive: true });
  return { server, browser, async teardown() { await browser.close(); server.stop(); } };
}

// The editor's "meter" text: fixed key order, no spaces, six decimals for the needles.
export function meterText(readings) {
  const r = { vuL: 0, vuR: 0, pkL: -100, pkR: -100, lufsST: -300, lufsI: -300, tpL: -100, tpR: -100, lra: -1, ...readings };
  const keys = ["vuL", "vuR", "pkL", "pkR", "lufsST", "lufsI", "tpL", "tpR", "lra"];
  return "{" + keys.map((k) => `"${k}":${r[k].toFixed(k.startsWith("vu") ? 6 : 2)}`).join(",") + "}";
}

export async function sendMeter(page, readings) {
  await page.evaluate((text) => window.__tarnwell.sendMeter(text), typeof readings === "string" ? readings : meterText(readings));
}

export async function runFrames(page, count) {
  await page.clock.runFor(count * FRAME_MS);
}

// The canvas calls of the next frame only.
export async function nextFrameCalls(page) {
  await page.evaluate(() => { window.__tarnwell.calls.length = 0; });
  await runFrames(page, 1);
  return page.evaluate(() => window.__tarnwell.calls.splice(0));
}

export function texts(calls, surface = "screen") {
  return calls.filter((c) => c.op === "fillText" && c.surface === surface)
    .map((c) => ({ text: c.args[0], x: c.args[1], y: c.args[2], font: c.font, color: c.fillStyle, align: c.textAlign, spacing: c.letterSpacing }));
}

export const plainColor = (c) => String(c).replace(/\s+/g, "");

// The display field drawn at a given left edge: value, unit, label, chip and reset glyph.
export function field(calls, index) {
  const sx = 16 + index * 132;
  const inField = texts(calls).filter((t) => t.y > 250 && t.x >= sx && t.x <= sx + 132);
  const at = (x, y) => inField.find((t) => Math.abs(t.x - x) < 1e-6 && Math.abs(t.y - y) < 1e-6);
  const value = at(sx + 14, 284.32);
  const chip = at(sx + 132 - 12, 266);
  return {
    value: value && value.text,
    color: value && plainColor(value.color),
    label: at(sx + 14, 305)?.text,
    chip: chip ? chip.text : null,
    chipColor: chip ? plainColor(chip.color) : null,
    reset: Boolean(at(sx + 132 - 12, 306)),
  };
}

export function peakReadouts(calls) {
  return texts(calls).filter((t) => t.text.startsWith("PK ")).map((t) => t.text);
}

export function litLamps(calls) {
  return calls.filter((c) => c.op === "fill" && c.surface === "screen" && plainColor(c.fillStyle) === "rgba(255,90,60,0.9)").length;
}

// Needle angles in degrees, read back from the counterweight discs: they sit at 0.13 of the
// needle's length behind the pivot, opposite to the needle.
export function needleAngles(calls, pivots) {
  const weights = calls.filter((c) => c.op === "arc" && c.surface === "screen" && c.args[2] === 2.6);
  return weights.map((c, i) => Math.atan2(pivots[i][0] - c.args[0], c.args[1] - pivots[i][1]) * 180 / Math.PI);
}

export async function pixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const cv = document.getElementById("vu");
    const r = devicePixelRatio;
    return Array.from(cv.getContext("2d").getImageData(Math.round(px * r), Math.round(py * r), 1, 1).data);
  }, [x, y]);
}
