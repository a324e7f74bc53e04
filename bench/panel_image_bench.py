#!/usr/bin/env python3
"""A large panel image through the program's real event path (prints figures, asserts nothing).

  xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/panel_image_bench.py --program build/bin/zonte_capture \
      [--mb 60] [--chunk-chars 1048576]

In the real zonte_capture (through WebKitWebDriver) the main page builds an image of --mb
megabytes as the side panel does (base64 in 32,768-byte slices, yielding between groups of
slices), emits it as a "panel:visual"-shaped event addressed to its own window (or, with
--chunk-chars, as slices of the text, one event each, as the panel sends it), so it goes page ->
shell (JSON parse) -> page (delivery script) exactly as an event between the panel and the main
page does, then decodes it as the main page does. A 10 ms interval timer runs throughout; its
longest gap is how long the page could not run anything (a stall the user would feel).
Measured: encode time, emit call time, time until delivery, decode time, and the longest gap
during each step.
"""
import argparse
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps", "capture", "lib"))
from window_test import Driver, program_env, wait_page  # noqa: E402

SCRIPT = r"""
const mb = arguments[0];
const chunkChars = arguments[1];
const z = window.__ZONTE__;
const size = Math.round(mb * 1e6);
const bytes = new Uint8Array(size);
for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
let last = performance.now(), gap = 0;
const tick = setInterval(() => { const n = performance.now(); gap = Math.max(gap, n - last); last = n; }, 10);
const settle = () => new Promise(r => setTimeout(r, 100));
const step = async (f) => { await settle(); gap = 0; last = performance.now(); const t = performance.now(); const v = await f(); const ms = performance.now() - t; await settle(); return [v, Math.round(ms), Math.round(gap)]; };
const encode = async () => {
  const parts = [];
  const slice = 32768 - (32768 % 3);
  for (let at = 0, n = 0; at < bytes.length; at += slice, n++) {
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(at, at + slice))));
    if (n % 8 === 7) await new Promise(r => setTimeout(r, 0));
  }
  return parts.join("");
};
const out = {bytes: size};
const [data, encodeMs, encodeGap] = await step(encode);
Object.assign(out, {wire: data.length, encodeMs, encodeGap});
let arrived;
const got = new Promise(r => { arrived = r; });
const off = z.listen("bench:panel-visual", (p) => { off(); arrived(p); });
const send = async () => {
  if (!chunkChars) { z.emit("bench:panel-visual", {v: 1, id: "bench", mime: "image/png", source: "paste", size, data}, z.label); return await got; }
  // Slices of the base64 text, one event each, the page free to run between them.
  const parts = [];
  const offPart = z.listen("bench:panel-part", (p) => { parts.push(p.data); if (p.last) { offPart(); arrived({data: parts.join("")}); } });
  for (let at = 0; at < data.length; at += chunkChars) {
    z.emit("bench:panel-part", {id: "bench", data: data.slice(at, at + chunkChars), last: at + chunkChars >= data.length}, z.label);
    await new Promise(r => setTimeout(r, 0));
  }
  return await got;
};
const [delivered, deliverMs, deliverGap] = await step(send);
Object.assign(out, {deliverMs, deliverGap, sameLength: delivered.data.length === data.length});
const decode = async () => {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(delivered.data);
  const o = new Uint8Array(size); let pos = 0; const stepLen = 32768 * 4;
  for (let at = 0; at < delivered.data.length; at += stepLen) { const b = atob(delivered.data.slice(at, at + stepLen)); for (let k = 0; k < b.length; k++) o[pos++] = b.charCodeAt(k); }
  return o;
};
const [decoded, decodeMs, decodeGap] = await step(decode);
clearInterval(tick);
let same = decoded.length === size;
for (let i = 0; same && i < size; i += 4099) same = decoded[i] === bytes[i];
Object.assign(out, {decodeMs, decodeGap, roundTripIntact: same, fromBase64: !!Uint8Array.fromBase64});
return out;
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--mb", type=float, default=60)
    ap.add_argument("--chunk-chars", type=int, default=0, help="send the base64 text in events of this many characters (0: one event)")
    ap.add_argument("--webdriver", default="/usr/bin/WebKitWebDriver")
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        driver = Driver(args.webdriver, env)
        try:
            s = driver.session(program)
            wait_page(driver, s)
            driver.request("POST", f"/session/{s}/timeouts", {"script": 600000})
            time.sleep(1)
            wrapped = ("const done = arguments[arguments.length - 1];"
                       "(async () => {" + SCRIPT + "})().then(done, (e) => done({error: String(e && e.message || e)}));")
            r = driver.request("POST", f"/session/{s}/execute/async", {"script": wrapped, "args": [args.mb, args.chunk_chars]},
                               timeout=600)["value"]
            r["chunkChars"] = args.chunk_chars
            print(json.dumps(r, sort_keys=True))
            if "error" in r:
                sys.exit(1)
            try:
                driver.request("DELETE", f"/session/{s}")
            except RuntimeError:
                pass
        finally:
            driver.stop()


if __name__ == "__main__":
    main()
