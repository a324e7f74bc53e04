#!/usr/bin/env python3
"""The page's audio worklets in the real zonte_capture under Xvfb, with a private PulseAudio.

Run by CTest inside xvfb-run. A private PulseAudio daemon offers one null sink, the default; a
1 kHz tone made with sox plays into it. Through WebKitWebDriver the real page loads the program's
embedded worklet files from its own origin, builds the system-sound chain of a meeting (the
back end's system-sound channel into system-player, gain 24, a 16 kHz pcm-processor), connects
`meeting_system_connect`, and sends the frames as 3,200-byte "them" parcels to `ai_live_audio`.
Checks: WebKitGTK runs both worklets, the tone arrives at 1 kHz in 20 ms frames of 640 bytes at
50 a second, and the back end's parcel checks accept every parcel (with no live session running
it answers "Live text is not running", which it says only after the leg and size checks pass).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (Driver, Pulse, arguments, check, check_no_faults, program_env, run_window_test,  # noqa: E402
                         wait_page, wrapper)

GRAPH = r"""
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const html = await (await fetch("/index.html")).text();
const main = html.match(/src="(\/assets\/index-[^"]+\.js)"/)[1];
const code = await (await fetch(main)).text();
const pcm = code.match(/\/assets\/pcm-worklet-[\w-]+\.js/)[0];
const sys = code.match(/\/assets\/system-player-worklet-[\w-]+\.js/)[0];
const type = (await fetch(pcm)).headers.get("content-type");
const ctx = new AudioContext();
if (ctx.state === "suspended") ctx.resume().catch(() => undefined);
await ctx.audioWorklet.addModule(pcm);
await ctx.audioWorklet.addModule(sys);
const player = new AudioWorkletNode(ctx, "system-player", {numberOfInputs: 0, outputChannelCount: [1]});
const gain = new GainNode(ctx, {gain: 24});
const node = new AudioWorkletNode(ctx, "pcm-processor", {processorOptions: {targetRate: 16000}, numberOfOutputs: 0});
player.connect(gain);
gain.connect(node);
const frames = [];
const frameTimes = [];
let meters = 0;
let meterPeak = null;
node.port.onmessage = (e) => {
  if (e.data instanceof ArrayBuffer) { frames.push(e.data); frameTimes.push(performance.now()); }
  else if (e.data && e.data.type === "meter") { meters++; meterPeak = e.data.peak; }
};
let chunks = 0;
const channel = window.__ZONTE__.channel((m) => {
  if (m instanceof ArrayBuffer) { chunks++; player.port.postMessage(m, [m]); }
});
await window.__ZONTE__.invoke("meeting_system_connect", {channel});
await sleep(4000);
await window.__ZONTE__.invoke("meeting_system_disconnect");
const contextState = ctx.state;
await ctx.close();

// The last two seconds' frames as parcels of five frames each.
const tail = frames.slice(-100);
const answers = {};
for (let i = 0; i + 5 <= tail.length; i += 5) {
  const parcel = new Uint8Array(3200);
  for (let k = 0; k < 5; k++) parcel.set(new Uint8Array(tail[i + k]), k * 640);
  let answer;
  try { answer = "ok:" + JSON.stringify(await window.__ZONTE__.invokeRaw("ai_live_audio", parcel, {leg: "them"})); }
  catch (e) { answer = String(e && e.message || e); }
  answers[answer] = (answers[answer] || 0) + 1;
}
// The microphone through WebKitGTK's capture (the private daemon's default source hears the
// sink, so the same tone), as the meeting's "you" leg takes it.
let mic = {};
try {
  const stream = await navigator.mediaDevices.getUserMedia({audio: true});
  const mctx = new AudioContext();
  await mctx.audioWorklet.addModule(pcm);
  const mnode = new AudioWorkletNode(mctx, "pcm-processor", {processorOptions: {targetRate: 16000}, numberOfOutputs: 0});
  mctx.createMediaStreamSource(stream).connect(mnode);
  const mframes = [];
  mnode.port.onmessage = (e) => { if (e.data instanceof ArrayBuffer) mframes.push(e.data); };
  await sleep(2000);
  stream.getTracks().forEach((t) => t.stop());
  await mctx.close();
  const ms = [];
  for (const f of mframes.slice(-25)) ms.push(...new Int16Array(f));
  let peak = 0;
  for (const v of ms) peak = Math.max(peak, Math.abs(v));
  mic = {frames: mframes.length, peak: peak / 32768};
} catch (e) { mic = {error: String(e && e.name || e)}; }

let bad;
try { await window.__ZONTE__.invokeRaw("ai_live_audio", new Uint8Array(3000), {leg: "them"}); }
catch (e) { bad = String(e && e.message || e); }

// Amplitude at 1 kHz and at 440 Hz (Goertzel) in the half second of the last three that carries
// the most tone: on a loaded machine the player can run dry for a while, and a gap is no
// resampling fault.
const amp = (samples, hz) => {
  const k = 2 * Math.PI * hz / 16000;
  let s1 = 0, s2 = 0;
  for (const v of samples) { const s0 = v / 32768 + 2 * Math.cos(k) * s1 - s2; s2 = s1; s1 = s0; }
  return 2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - 2 * Math.cos(k) * s1 * s2)) / samples.length;
};
let amp1k = 0, amp440 = 1;
const last = frames.slice(-150);
for (let i = 0; i + 25 <= last.length; i += 5) {
  const samples = [];
  for (const f of last.slice(i, i + 25)) samples.push(...new Int16Array(f));
  const a = amp(samples, 1000);
  if (a > amp1k) { amp1k = a; amp440 = amp(samples, 440); }
}
const span = frameTimes.length > 60 ? (frameTimes[frameTimes.length - 1] - frameTimes[10]) / 1000 : 0;
return {
  pcm, sys, type, rate: ctx.sampleRate, contextState, chunks, meters, meterPeak,
  frames: frames.length, sizes: [...new Set(frames.map((f) => f.byteLength))],
  perSecond: span > 0 ? (frameTimes.length - 11) / span : 0,
  amp1k, amp440, answers, bad, mic,
};
"""


def main(test):
    a = arguments("--program", "--webdriver")

    home = test.home
    pulse = test.keep(Pulse(os.path.join(home, "pulse")))
    pulse.play_tone(1000, 60)
    env = program_env(home, base=pulse.env)
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    r = driver.run(s, GRAPH)
    print({k: v for k, v in r.items()})
    check("error" not in r, f"the graph runs in the real page ({r.get('error')})")
    check(r.get("type", "").startswith("text/javascript"), "the worklet files are served as scripts from our origin")
    check(r.get("chunks", 0) > 50, f"system-sound chunks arrive through the channel ({r.get('chunks')})")
    # A level is posted when it changes, so a steady tone brings a few messages, the last at its level.
    check(r.get("meters", 0) > 0 and (r.get("meterPeak") or 0) > 0.3,
          f"pcm-processor posts the tone's level in WebKitGTK ({r.get('meters')} messages, last {r.get('meterPeak')})")
    check(r.get("sizes") == [640], f"every 16 kHz frame is 640 bytes ({r.get('sizes')})")
    check(45 <= r.get("perSecond", 0) <= 55, f"about 50 frames a second ({r.get('perSecond')})")
    check(r.get("amp1k", 0) > 0.2 and r.get("amp440", 1) < 0.02,
          f"the sink's 1 kHz tone arrives as 1 kHz at 16 kHz (1 kHz {r.get('amp1k')}, 440 Hz {r.get('amp440')})")
    check(r.get("answers") == {"Live text is not running": 20},
          f"the back end accepts all 20 parcels as 100 ms of 16 kHz sound ({r.get('answers')})")
    check(r.get("bad") == "Live audio must be 100 ms of 16 kHz 16-bit sound", f"a short parcel is refused ({r.get('bad')})")
    mic = r.get("mic") or {}
    check(mic.get("frames", 0) > 60 and mic.get("peak", 0) > 0.05,
          f"the microphone's sound reaches a pcm-processor node through WebKitGTK's capture ({mic})")
    driver.request("DELETE", f"/session/{s}/window")
    driver.request("DELETE", f"/session/{s}")
    check_no_faults(program, "the program")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-live-audio-", tools=("pulseaudio", "pactl", "paplay", "sox")))
