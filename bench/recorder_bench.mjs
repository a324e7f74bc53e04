#!/usr/bin/env node
// The MP3 recorder worker in Chromium, on the built pages: how many seconds of one side's sound
// it encodes per second (alone and two side by side, with the recorder's copy of the encoder and
// with the npm package it was copied from), the page's own script time per second of
// recording (receiving pieces), and the browser's resident memory after 10 and after 60 minutes
// of sound fed quickly (it must not grow with the meeting's length). Prints figures only.
//   node bench/recorder_bench.mjs [--pages <built pages folder>] [--seconds 60] [--hour 3600]
import { createServer } from "node:http";
import { readFile, readdir } from "node:fs/promises";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "apps", "capture", "web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const pages = resolve(arg("--pages", join(web, "dist-e2e")));
const seconds = Number(arg("--seconds", "60"));
const hour = Number(arg("--hour", "3600"));

const worker = (await readdir(join(pages, "assets"))).find((f) => /^recorder-worker-.*\.js$/.test(f));
if (!worker) throw new Error(`no recorder worker in ${pages}/assets: build the pages first`);
const server = createServer(async (req, res) => {
  const path = new URL(req.url, "http://x").pathname;
  const encoders = {
    "/lame/package.js": join(web, "node_modules", "@breezystack", "lamejs", "dist", "lamejs.js"),
    "/lame/copy.js": join(web, "src", "modules", "capture", "recorder", "lame", "lame.js"),
  };
  if (path in encoders) return res.writeHead(200, { "content-type": "text/javascript" }).end(await readFile(encoders[path]));
  if (path === "/") return res.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>bench</title>");
  try {
    const body = await readFile(join(pages, path.replace(/^\/+/, "")));
    res.writeHead(200, { "content-type": extname(path) === ".js" ? "text/javascript" : "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;
// A switch Chromium ignores, to find this browser's own process among others.
const marker = `--zonte-recorder-bench=${process.pid}`;
const browser = await chromium.launch({ executablePath: process.env.ZONTE_CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", marker] });
const page = await browser.newPage();
await page.goto(origin + "/");

const frameCode = `(f) => {
  const s = new Int16Array(480);
  for (let i = 0; i < 480; i++) s[i] = Math.round(9000 * Math.sin((2 * Math.PI * (200 + (f % 50)) * (f * 480 + i)) / 24000));
  return s;
}`;

// The encoder's cost on a worker thread: the same encoder ("copy", the recorder's) or the package
// it was copied from, with the recorder worker's settings, each side in its own worker, all frames
// encoded back to back.
const encodeRate = (audio, sides, encoder) =>
  page.evaluate(
    async ({ audio, sides, frameCode, encoder }) => {
      const source = `import { Mp3Encoder } from "${location.origin}/lame/${encoder}.js";
        const frame = ${frameCode};
        self.onmessage = (e) => {
          const enc = new Mp3Encoder(1, 24000, 48);
          let bytes = 0;
          const t0 = performance.now();
          for (let f = 0; f < e.data * 50; f++) bytes += enc.encodeBuffer(frame(f)).length;
          bytes += enc.flush().length;
          self.postMessage({ ms: performance.now() - t0, bytes });
        };`;
      const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
      const t0 = performance.now();
      const results = await Promise.all(
        Array.from({ length: sides }, () => new Promise((resolve) => {
          const w = new Worker(url, { type: "module" });
          w.onerror = (e) => resolve({ ms: NaN, bytes: 0, error: e.message });
          w.onmessage = (e) => {
            resolve(e.data);
            w.terminate();
          };
          w.postMessage(audio);
        })),
      );
      return { wallMs: performance.now() - t0, results };
    },
    { audio, sides, frameCode, encoder },
  );

// The real recorder worker fed `audio` seconds at `pace` times real time (below what it encodes,
// so frames never pile up in its port); its pieces come every 5 s. The page's handlers of the
// pieces are timed: that is all the page's own script does.
const record = (audio, pace) =>
  page.evaluate(
    async ({ url, audio, pace, frameCode }) => {
      const frame = (0, eval)(frameCode);
      let pageMs = 0;
      let bytes = 0;
      const w = new Worker(url, { type: "module" });
      w.onmessage = (e) => {
        const t0 = performance.now();
        if (e.data.type === "chunk") bytes += e.data.bytes.byteLength;
        pageMs += performance.now() - t0;
      };
      const ch = new MessageChannel();
      w.postMessage({ type: "init", pcmPort: ch.port1 }, [ch.port1]);
      for (let f = 0; f < audio * 50; f++) {
        const b = frame(f).buffer;
        ch.port2.postMessage(b, [b]);
        if (f % 250 === 249) await new Promise((r) => setTimeout(r, 5000 / pace));
      }
      while (bytes < audio * 6000 - 3000) await new Promise((r) => setTimeout(r, 250));
      w.postMessage({ type: "stop" });
      await new Promise((r) => setTimeout(r, 200));
      w.terminate();
      return { pageMs, bytes };
    },
    { url: `/assets/${worker}`, audio, pace, frameCode },
  );

const rss = () => {
  // The resident memory of this browser's processes (its own tree, not other browsers), from /proc.
  const parent = new Map();
  let root = -1;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (root < 0 && readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").includes(marker)) root = Number(pid);
    } catch {
      /* the process is gone */
    }
  }
  const inTree = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 64; p = parent.get(p) ?? 0, n++) if (p === root) return true;
    return false;
  };
  let kb = 0;
  for (const pid of parent.keys()) {
    if (!inTree(pid)) continue;
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {
      /* the process is gone */
    }
  }
  return Math.round(kb / 1024);
};

let pace = Infinity;
for (const encoder of ["copy", "package"]) {
  for (const sides of [1, 2]) {
    const r = await encodeRate(seconds, sides, encoder);
    if (sides === 1 && encoder === "copy") pace = 0.7 * (seconds / (r.results[0].ms / 1000));
    const perSide = r.results.map((x) => (seconds / (x.ms / 1000)).toFixed(1)).join(", ");
    console.log(
      `encoder (${encoder}), ${sides} side(s) of ${seconds} s: real-time factor per side ${perSide}x ` +
        `(${(r.wallMs / 1000).toFixed(2)} s wall; ${r.results[0].bytes} bytes, ${(r.results[0].bytes / seconds).toFixed(0)} per second)`,
    );
  }
}
const short = Math.min(600, hour);
const a = await record(short, pace);
const afterShort = rss();
const b = await record(hour, pace);
const afterHour = rss();
console.log(`page script for the pieces: ${((a.pageMs / short) * 1000).toFixed(1)} µs per second of sound (${short} s), ${((b.pageMs / hour) * 1000).toFixed(1)} µs (${hour} s)`);
console.log(`sound fed at ${pace.toFixed(1)}x real time; browser resident memory (sum over its processes) after ${(short / 60).toFixed(0)} min of sound through the recorder: ${afterShort} MB; after ${(hour / 60).toFixed(0)} min more: ${afterHour} MB`);
await browser.close();
server.close();
