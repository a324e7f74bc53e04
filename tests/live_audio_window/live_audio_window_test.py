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

Before anything else asks for the microphone, a second, non-default source that hears a 600 Hz
tone of its own is picked by its name in the meeting setup's microphone list with a real click,
and the device the list then holds is opened as the meeting opens its microphone: the 600 Hz tone
arrives, not the default source's 1 kHz. The webview names and tells apart its inputs only once
the page has had a microphone, so a list made without asking first offers no such choice.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (Driver, Pulse, arguments, check, close_and_wait, program_env, run_window_test,  # noqa: E402
                         wait_page, wait_until, wrapper)

# One word: the daemon's module arguments take it as it is.
SECOND_MIC = "ZonteSecondMicrophone"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# The Capture view's setup popover, open, with the microphone list as the page made it.
OPEN_SETUP = r"""
const until = async (f) => { for (let i = 0; i < 800 && !f(); i++) await new Promise(r => setTimeout(r, 25)); return f(); };
const q = (sel) => document.querySelector(sel);
await until(() => q('nav a[data-module="capture"]'));
q('nav a[data-module="capture"]').click();
await until(() => q('[data-testid="setup-summary"]'));
q('[data-testid="setup-summary"]').click();
await until(() => q('[data-testid="setup-popover"] select'));
return true;
"""

MIC_OPTIONS = r"""
const select = document.querySelector('[data-testid="setup-popover"] select');
return select ? Array.from(select.options).map((o) => o.textContent) : [];
"""

# The chosen device opened as the meeting's graph opens it (an exact device id), then the
# strength of each tone in what it hears.
CHOSEN_MIC = r"""
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const select = document.querySelector('[data-testid="setup-popover"] select');
const chosen = {value: select.value, label: select.selectedOptions[0] && select.selectedOptions[0].textContent};
const stream = await navigator.mediaDevices.getUserMedia({audio: {deviceId: {exact: select.value}}});
const ctx = new AudioContext();
const rate = ctx.sampleRate;
if (ctx.state === "suspended") ctx.resume().catch(() => undefined);
const samples = [];
const tap = ctx.createScriptProcessor(4096, 1, 1);
tap.onaudioprocess = (e) => samples.push(...e.inputBuffer.getChannelData(0));
ctx.createMediaStreamSource(stream).connect(tap);
tap.connect(ctx.destination);
const amp = (part, hz) => {
  const k = 2 * Math.PI * hz / rate;
  let s1 = 0, s2 = 0;
  for (const v of part) { const s0 = v + 2 * Math.cos(k) * s1 - s2; s2 = s1; s1 = s0; }
  return part.length ? 2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - 2 * Math.cos(k) * s1 * s2)) / part.length : 0;
};
// The half second that carries the most 600 Hz: on a loaded machine the tone's player can run
// dry for a while, and a gap says nothing about which device was opened. So the device is heard
// until a half second carries the tone clearly (at least 2 s, at most 30 s), each half second
// looked at once.
const half = Math.round(rate / 2);
const step = Math.round(rate / 10);
let amp600 = 0, amp1k = 0, next = 0;
const look = () => {
  for (; next + half <= samples.length; next += step) {
    const part = samples.slice(next, next + half);
    const a = amp(part, 600);
    if (a > amp600) { amp600 = a; amp1k = amp(part, 1000); }
  }
};
for (let i = 0; i < 1200 && samples.length < 30 * rate; i++) {
  await sleep(25);
  look();
  if (samples.length >= 2 * rate && amp600 > 0.2) break;
}
stream.getTracks().forEach((t) => t.stop());
await ctx.close();
look();
return {chosen, heard: samples.length, amp600, amp1k};
"""


def pick_second_microphone(driver, s):
    """Opens the setup, picks the second microphone in its list with a real click, and gives what
    the chosen device hears."""
    driver.run(s, OPEN_SETUP)
    options = wait_until(lambda: driver.run(s, MIC_OPTIONS), 20, 0.2,
                         done=lambda o: any(SECOND_MIC in t for t in o))
    check(any(SECOND_MIC in t for t in options), f"the microphone list names the second microphone ({options})")
    found = driver.request("POST", f"/session/{s}/elements", {
        "using": "xpath", "value": f"//*[@data-testid='setup-popover']//select/option[contains(., '{SECOND_MIC}')]"})
    if not found["value"]:
        return {}
    driver.request("POST", f"/session/{s}/element/{found['value'][0][ELEMENT]}/click", {})
    return driver.run(s, CHOSEN_MIC)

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
  // On the sound's own clock: a loaded machine renders behind the wall clock, and a frame rate is
  // a fault only if it is wrong for the sound the graph rendered.
  if (e.data instanceof ArrayBuffer) { frames.push(e.data); frameTimes.push(ctx.currentTime * 1000); }
  else if (e.data && e.data.type === "meter") { meters++; meterPeak = e.data.peak; }
};
let chunks = 0;
const channel = window.__ZONTE__.channel((m) => {
  if (m instanceof ArrayBuffer) { chunks++; player.port.postMessage(m, [m]); }
});
await window.__ZONTE__.invoke("meeting_system_connect", {channel});
// Four seconds of frames, however long a loaded machine takes to render them.
for (let i = 0; i < 600 && frames.length < 200; i++) await sleep(50);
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
  for (let i = 0; i < 600 && mframes.length < 100; i++) await sleep(50);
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
    pulse.play_tone(1000)
    pulse.add_microphone("zonte_mic_two", SECOND_MIC, 600)
    env = program_env(home, base=pulse.env)
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    # First: nothing but the page itself has asked for the microphone yet.
    m = pick_second_microphone(driver, s)
    print(m)
    check((m.get("chosen") or {}).get("label", "").find(SECOND_MIC) >= 0 and (m.get("chosen") or {}).get("value"),
          f"the list holds the picked microphone with its device id ({m.get('chosen')})")
    check(m.get("amp600", 0) > 0.05 and m.get("amp1k", 1) < m.get("amp600", 0) / 10,
          f"the picked microphone's 600 Hz tone arrives, not the default's 1 kHz "
          f"(600 Hz {m.get('amp600')}, 1 kHz {m.get('amp1k')}, {m.get('heard')} samples)")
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
    # The page writes what it holds before the program ends; the home folder goes after that.
    close_and_wait(driver, s, program, "closing the window exits 0")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-live-audio-", tools=("pulseaudio", "pactl", "paplay", "sox")))
