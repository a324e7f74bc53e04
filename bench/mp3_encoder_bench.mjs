#!/usr/bin/env node
// The recorder's MP3 encoder alone in Node, beside the npm package it was copied from: typed
// arrays made per second of sound (by kind, and with --sites the code that makes most of them),
// and CPU time per minute of sound, on a speech-like 24 kHz signal fed in the recorder's 20 ms
// frames with its settings. Prints figures only.
//   node bench/mp3_encoder_bench.mjs [--seconds 60] [--sites]
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "apps", "capture", "web");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const seconds = Number(arg("--seconds", "60"));
const sites = process.argv.includes("--sites");
const files = {
  copy: join(web, "src", "modules", "capture", "recorder", "lame", "lame.js"),
  package: join(web, "node_modules", "@breezystack", "lamejs", "dist", "lamejs.js"),
};

const RATE = 24_000;
const FRAME = 480;
function frames(total) {
  const out = [];
  let noise = 1;
  let phase = 0;
  for (let f = 0; f < total; f++) {
    const s = new Int16Array(FRAME);
    for (let i = 0; i < FRAME; i++) {
      const t = (f * FRAME + i) / RATE;
      noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
      phase += (2 * Math.PI * (140 + 50 * Math.sin(2 * Math.PI * 0.3 * t))) / RATE;
      const syllable = Math.max(0, Math.sin(2 * Math.PI * 3.5 * t));
      s[i] = Math.round(9000 * syllable * (Math.sin(phase) + 0.4 * Math.sin(2 * phase)) + 600 * (noise / 2 ** 32 - 0.5));
    }
    out.push(s);
  }
  return out;
}
const sound = frames(Math.round((seconds * RATE) / FRAME));

const encode = (Mp3Encoder) => {
  const enc = new Mp3Encoder(1, RATE, 48);
  let bytes = 0;
  for (const f of sound) bytes += enc.encodeBuffer(f).length;
  return bytes + enc.flush().length;
};

// CPU time first, before anything counts the allocations; the process's CPU includes the garbage
// collector's threads. The first run of each warms the JIT.
const encoders = {};
for (const [name, file] of Object.entries(files)) encoders[name] = (await import(pathToFileURL(file).href)).Mp3Encoder;
for (const [name, Mp3Encoder] of Object.entries(encoders)) {
  encode(Mp3Encoder);
  const cpu0 = process.cpuUsage();
  const t0 = performance.now();
  encode(Mp3Encoder);
  const cpu = process.cpuUsage(cpu0);
  const wall = (performance.now() - t0) / 1000;
  console.log(
    `${name}: ${(((cpu.user + cpu.system) / 1e6 / seconds) * 60).toFixed(2)} s CPU per minute of sound ` +
      `(${((cpu.system / 1e6 / seconds) * 60).toFixed(2)} s of it in the kernel), ${(seconds / wall).toFixed(1)}x real time`,
  );
}

// Then every typed array the encoders make, by kind and (with --sites) by the function that makes
// it: the global constructors are replaced by counting ones, which the encoders look up per call.
const kinds = ["Int8Array", "Int16Array", "Int32Array", "Float32Array", "Float64Array"];
const made = new Map();
const bySite = new Map();
for (const kind of kinds) {
  const Base = globalThis[kind];
  globalThis[kind] = class extends Base {
    constructor(...a) {
      super(...a);
      made.set(kind, (made.get(kind) ?? 0) + 1);
      if (sites) {
        const lines = new Error().stack.split("\n").slice(2);
        const site = lines.find((l) => !/ at (new )?(Xa|ma|ba|ca|Ya|Sa|da|Aa) /.test(l)) ?? "?";
        const key = site.trim().replace(/^at /, "").replace(/\(.*\/(.*?)\)$/, "($1)");
        bySite.set(key, (bySite.get(key) ?? 0) + 1);
      }
    }
  };
}
for (const [name, Mp3Encoder] of Object.entries(encoders)) {
  made.clear();
  bySite.clear();
  const bytes = encode(Mp3Encoder);
  const total = [...made.values()].reduce((a, b) => a + b, 0);
  console.log(
    `${name}: ${(total / seconds).toFixed(0)} typed arrays per second of sound (` +
      kinds.filter((k) => made.has(k)).map((k) => `${k} ${(made.get(k) / seconds).toFixed(0)}`).join(", ") +
      `), ${bytes} bytes for ${seconds} s`,
  );
  if (sites)
    for (const [site, n] of [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 12))
      console.log(`  ${(n / seconds).toFixed(0).padStart(7)} /s  ${site}`);
}
