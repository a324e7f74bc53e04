#!/usr/bin/env python3
"""End-to-end delay of the computer's sound into a live parcel, in the real zonte_capture.

Run inside xvfb-run: xvfb-run -a python3 bench/live_audio_delay_bench.py --build build
A private PulseAudio daemon offers a null sink; pacat plays silence into it with 1 kHz bursts of
100 ms once a second. Through WebKitWebDriver the real page builds the meeting's system-sound chain
from the embedded worklets (system-player, gain 24, compressor, a 16 kHz pcm-processor), gathers
five frames into each 3,200-byte parcel and sends it to `ai_live_audio` with leg "them". For each
burst it prints the delay from the moment the burst was written into the sink to (a) the first
frame holding it in the page and (b) the back end's answer to the parcel holding it. Prints
figures, asserts nothing.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import math
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "apps", "capture", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "live_audio_window"))
from window_test import Driver, program_env, wait_for_code, wait_page, wrapper  # noqa: E402
from live_audio_window_test import Pulse  # noqa: E402

PAGE = r"""
const html = await (await fetch("/index.html")).text();
const main = html.match(/src="(\/assets\/index-[^"]+\.js)"/)[1];
const code = await (await fetch(main)).text();
const ctx = new AudioContext();
if (ctx.state === "suspended") ctx.resume().catch(() => undefined);
await ctx.audioWorklet.addModule(code.match(/\/assets\/pcm-worklet-[\w-]+\.js/)[0]);
await ctx.audioWorklet.addModule(code.match(/\/assets\/system-player-worklet-[\w-]+\.js/)[0]);
const player = new AudioWorkletNode(ctx, "system-player", {numberOfInputs: 0, outputChannelCount: [1]});
const gain = new GainNode(ctx, {gain: 24});
const comp = new DynamicsCompressorNode(ctx, {threshold: -6, knee: 0, ratio: 20, attack: 0.003, release: 0.1});
const node = new AudioWorkletNode(ctx, "pcm-processor", {processorOptions: {targetRate: 16000}, numberOfOutputs: 0});
player.connect(gain); gain.connect(comp); comp.connect(node);
const out = window.__delay = {frames: [], parcels: []};
let loud = false, parcel = new Uint8Array(3200), fill = 0, marked = false;
const frames = new MessageChannel();
frames.port2.onmessage = (e) => {
  const s = new Int16Array(e.data);
  let peak = 0;
  for (const v of s) peak = Math.max(peak, Math.abs(v));
  const now = Date.now();
  if (!loud && peak > 3000) { loud = true; out.frames.push(now); marked = true; }
  else if (loud && peak < 300) loud = false;
  parcel.set(new Uint8Array(e.data), fill);
  fill += e.data.byteLength;
  if (fill === 3200) {
    const body = parcel, mark = marked;
    parcel = new Uint8Array(3200); fill = 0; marked = false;
    window.__ZONTE__.invokeRaw("ai_live_audio", body, {leg: "them"}).catch(() => null).then(() => {
      if (mark) out.parcels.push(Date.now());
    });
  }
};
node.port.postMessage({type: "attach-pcm-port", pcmPort: frames.port1}, [frames.port1]);
out.chunks = [];
out.chunkSizes = [];
let chunkLoud = false;
const channel = window.__ZONTE__.channel((m) => {
  if (!(m instanceof ArrayBuffer)) return;
  const s = new Int16Array(m);
  let peak = 0;
  for (const v of s) peak = Math.max(peak, Math.abs(v));
  if (out.chunkSizes.length < 400) out.chunkSizes.push([Date.now(), m.byteLength]);
  // The back end scales by 1/24: a burst of 16000 arrives as about 660.
  if (!chunkLoud && peak > 125) { chunkLoud = true; out.chunks.push(Date.now()); }
  else if (chunkLoud && peak < 15) chunkLoud = false;
  player.port.postMessage(m, [m]);
});
await window.__ZONTE__.invoke("meeting_system_connect", {channel});
return {rate: ctx.sampleRate};
"""


def feed(pulse, bursts, marks, stop):
    """Writes silence into the sink in 10 ms blocks, with a 100 ms 1 kHz burst each second."""
    p = subprocess.Popen(["pacat", "--playback", "--device=zonte_test", "--rate=48000", "--channels=1",
                          "--format=s16le", "--latency-msec=10"], stdin=subprocess.PIPE, env=pulse.env)
    silence = bytes(960)
    tone = b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / 48000))) for i in range(4800))
    start = time.time()
    block = 0
    next_burst = 2.0
    try:
        while not stop.is_set() and len(marks) < bursts:
            t = block * 0.01
            if t >= next_burst:
                marks.append(time.time())
                p.stdin.write(tone)
                block += 10
                next_burst += 1.0
            else:
                p.stdin.write(silence)
                block += 1
            p.stdin.flush()
            ahead = start + block * 0.01 - time.time()
            if ahead > 0:
                time.sleep(ahead)
        time.sleep(1.0)
    finally:
        p.stdin.close()
        p.terminate()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--webdriver", default="/usr/bin/WebKitWebDriver")
    ap.add_argument("--bursts", type=int, default=8)
    a = ap.parse_args()
    program_path = os.path.abspath(os.path.join(a.build, "bin", "zonte_capture"))
    with tempfile.TemporaryDirectory(prefix="zonte-delay-", ignore_cleanup_errors=True) as home:
        pulse = Pulse(os.path.join(home, "pulse"))
        driver = None
        try:
            env = program_env(home, base=pulse.env)
            driver = Driver(a.webdriver, env)
            program = wrapper(home, program_path, "program")
            s = driver.session(program)
            wait_page(driver, s)
            info = driver.run(s, PAGE)
            marks, stop = [], threading.Event()
            feeder = threading.Thread(target=feed, args=(pulse, a.bursts, marks, stop))
            feeder.start()
            feeder.join(a.bursts + 10)
            stop.set()
            got = driver.run(s, "return window.__delay;")
            frames = [f / 1000 for f in got["frames"]]
            chunks = [c / 1000 for c in got["chunks"]]
            sizes = got["chunkSizes"]
            if len(sizes) > 2:
                gaps = [b[0] - a[0] for a, b in zip(sizes, sizes[1:])]
                print(f"live_audio_delay: system chunks: {statistics.median([x[1] for x in sizes]) / 2:.0f} samples "
                      f"(median), every {statistics.median(gaps):.0f} ms (median), max gap {max(gaps):.0f} ms")
            parcels = [p / 1000 for p in got["parcels"]]

            def delays(times):
                out = []
                for m in marks:
                    later = [t - m for t in times if 0 <= t - m < 1.0]
                    if later:
                        out.append(later[0] * 1000)
                return out

            d_chunk, d_frame, d_parcel = delays(chunks), delays(frames), delays(parcels)
            print(f"live_audio_delay: context {info.get('rate')} Hz, {len(marks)} bursts written, "
                  f"{len(d_frame)} seen in frames, {len(d_parcel)} in parcels answered by the back end")
            for name, d in (("sink -> system chunk in the page", d_chunk), ("sink -> first 16 kHz frame", d_frame),
                            ("sink -> parcel at the back end", d_parcel)):
                if d:
                    print(f"live_audio_delay: {name}: median {statistics.median(d):.0f} ms, "
                          f"min {min(d):.0f} ms, max {max(d):.0f} ms")
            driver.request("DELETE", f"/session/{s}/window")
            # The page writes what it holds before the program ends: the home goes only after that.
            wait_for_code(program, 30)
            driver.request("DELETE", f"/session/{s}")
        finally:
            if driver is not None:
                driver.stop()
            pulse.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
