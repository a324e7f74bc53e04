import { describe, expect, it } from "vitest";
import { PcmCore, meterInterval } from "./pcmCore";
import { PlayerRing, RING_SAMPLES } from "./playerCore";
import { LiveAudioSender, ParcelAccumulator, PARCEL_BYTES, SEND_QUEUE_LIMIT, type Leg } from "./parcels";

/** Runs `seconds` of a sine through a core in 128-sample quanta; answers frames and meters. */
function run(sampleRate: number, targetRate: number, seconds: number, tone = (t: number) => 0.5 * Math.sin(2 * Math.PI * 440 * t)) {
  const frames: Int16Array[] = [];
  const meters: number[] = [];
  const core = new PcmCore(sampleRate, targetRate, { frame: (b) => frames.push(new Int16Array(b)), meter: (p) => meters.push(p) });
  const quanta = Math.round((seconds * sampleRate) / 128);
  let n = 0;
  for (let q = 0; q < quanta; q++) {
    const s = new Float32Array(128);
    for (let i = 0; i < 128; i++, n++) s[i] = tone(n / sampleRate);
    core.process(s);
  }
  return { frames, meters, core };
}

// A minute of sound through the core takes a second or more on a loaded machine.
describe("pcm-processor core", { timeout: 30_000 }, () => {
  it.each([
    [48000, 16000, 320],
    [44100, 16000, 320],
    [48000, 24000, 480],
    [44100, 24000, 480],
  ])("at %i Hz makes %i Hz frames of 20 ms, 50 a second over a long run", (rate, target, samples) => {
    const { frames } = run(rate, target, 60);
    expect(frames.every((f) => f.length === samples)).toBe(true);
    // The carried position keeps the ratio exact: 3,000 frames in 60 s, give or take the last one.
    expect(Math.abs(frames.length - 3000)).toBeLessThanOrEqual(1);
  });

  it("keeps the tone: a 440 Hz sine resampled to 16 kHz has its frequency and level", () => {
    const { frames } = run(48000, 16000, 1);
    const all = Int16Array.from(frames.flatMap((f) => Array.from(f)));
    let crossings = 0;
    for (let i = 1; i < all.length; i++) if (all[i - 1] < 0 && all[i] >= 0) crossings++;
    const seconds = all.length / 16000;
    expect(crossings / seconds).toBeGreaterThan(430);
    expect(crossings / seconds).toBeLessThan(450);
    const peak = Math.max(...Array.from(all, Math.abs));
    expect(peak).toBeGreaterThan(0.49 * 32767);
    expect(peak).toBeLessThanOrEqual(Math.round(0.5 * 32767) + 1);
  });

  it("makes longer frames when asked: 100 ms at 16 kHz is one 3,200-byte parcel, ten a second", () => {
    const frames: Int16Array[] = [];
    const core = new PcmCore(48000, 16000, { frame: (b) => frames.push(new Int16Array(b)), meter: () => undefined }, { frameMs: 100 });
    for (let q = 0; q < Math.round((10 * 48000) / 128); q++) core.process(new Float32Array(128).fill(0.25));
    expect(frames.every((f) => f.byteLength === PARCEL_BYTES)).toBe(true);
    expect(Math.abs(frames.length - 100)).toBeLessThanOrEqual(1);
  });

  it("clamps loud input and reports the level at most 20 times a second, decaying by 0.85 per quantum in silence", () => {
    expect([meterInterval(48000), meterInterval(44100), meterInterval(16000)]).toEqual([19, 17, 6]);
    const loud = run(48000, 16000, 0.1, () => 2);
    expect(Math.max(...loud.frames.flatMap((f) => Array.from(f)))).toBe(32767);

    const meters: number[] = [];
    const core = new PcmCore(48000, 16000, { frame: () => undefined, meter: (p) => meters.push(p) });
    const quantum = (v: number) => core.process(new Float32Array(128).fill(v));
    for (let q = 0; q < 19; q++) quantum(0.8);
    for (let q = 0; q < 19; q++) quantum(0);
    expect(meters[0]).toBeCloseTo(0.8, 6);
    expect(meters[1]).toBeCloseTo(0.8 * 0.85 ** 19, 6);
    expect(meters.length).toBe(2);
  });

  it("says a level once while it holds: a steady tone or silence sends nothing more, a change is sent", () => {
    const meters: number[] = [];
    const core = new PcmCore(48000, 16000, { frame: () => undefined, meter: (p) => meters.push(p) });
    const turns = (v: number, n: number) => {
      for (let q = 0; q < 19 * n; q++) core.process(new Float32Array(128).fill(v));
    };
    turns(0.5, 5);
    expect(meters).toEqual([0.5]);
    turns(0, 5); // falls to nothing: a decayed level or two, then 0 once
    expect(meters.length).toBeGreaterThan(1);
    expect(Math.round(meters[meters.length - 1] * 100)).toBe(0);
    const atSilence = meters.length;
    turns(0, 20);
    expect(meters.length).toBe(atSilence);
    turns(0.25, 1);
    expect(meters[meters.length - 1]).toBe(0.25);
  });

  it("reports no level when made without meters, and still makes its frames", () => {
    const meters: number[] = [];
    let frames = 0;
    const core = new PcmCore(48000, 16000, { frame: () => void frames++, meter: (p) => meters.push(p) }, { meters: false });
    for (let q = 0; q < 375; q++) core.process(new Float32Array(128).fill(0.7));
    expect(meters).toEqual([]);
    expect(frames).toBe(50);
  });
});

describe("system-player ring", () => {
  const chunk = (values: number[]) => Int16Array.from(values).buffer;

  it("plays 24 kHz chunks at 48 kHz by interpolation and outputs silence once fewer than 2 samples remain", () => {
    const ring = new PlayerRing(48000);
    ring.push(chunk([0, 16384, 32767 - 32767, -16384]));
    const out = new Float32Array(8);
    ring.fill(out);
    expect(Array.from(out.slice(0, 6), (v) => Math.round(v * 4) / 4)).toEqual([0, 0.25, 0.5, 0.25, 0, -0.25]);
    expect(Array.from(out.slice(6))).toEqual([0, 0]);
  });

  it("overwrites the oldest samples when a burst is longer than 2 s and plays on from the oldest kept", () => {
    const ring = new PlayerRing(24000);
    const burst = new Int16Array(RING_SAMPLES + 100);
    for (let i = 0; i < burst.length; i++) burst[i] = i % 30000;
    ring.push(burst.buffer);
    expect(ring.count).toBe(RING_SAMPLES);
    const out = new Float32Array(3);
    ring.fill(out);
    expect(Array.from(out, (v) => Math.round(v * 32768))).toEqual([100, 101, 102]);
  });
});

describe("live parcels", () => {
  it("makes 3,200-byte parcels of five 640-byte frames, spilling into the next, and drops a partial end", () => {
    const parcels: Uint8Array[] = [];
    const acc = new ParcelAccumulator((p) => parcels.push(p));
    for (let f = 0; f < 14; f++) acc.push(new Uint8Array(640).fill(f).buffer);
    acc.push(new Uint8Array(1000).fill(99).buffer);
    expect(parcels.map((p) => p.length)).toEqual([PARCEL_BYTES, PARCEL_BYTES, PARCEL_BYTES]);
    expect([parcels[0][0], parcels[0][3199], parcels[1][0], parcels[2][0], parcels[2][2559], parcels[2][2560], parcels[2][3199]]).toEqual([0, 4, 5, 10, 13, 99, 99]);
    // Parcels are copies: the accumulator's buffer is reused.
    expect(parcels[0].buffer).not.toBe(parcels[1].buffer);
  });

  function manualSender() {
    const sent: { leg: Leg; first: number; settle(ok: boolean): void }[] = [];
    const errors: unknown[] = [];
    const drops: number[] = [];
    const sender = new LiveAudioSender(
      (leg, parcel) =>
        new Promise((resolve, reject) => sent.push({ leg, first: parcel[0], settle: (ok) => (ok ? resolve(null) : reject("Live audio must be 100 ms of 16 kHz 16-bit sound")) })),
      { onError: (e) => errors.push(e), onDrop: (n) => drops.push(n) },
    );
    return { sent, errors, drops, sender };
  }
  const parcel = (n: number) => new Uint8Array(PARCEL_BYTES).fill(n);
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it("sends one parcel at a time in order, counts failures and goes on after them", async () => {
    const { sent, errors, sender } = manualSender();
    sender.push("you", parcel(1));
    sender.push("them", parcel(2));
    sender.push("you", parcel(3));
    expect(sent.map((s) => [s.leg, s.first])).toEqual([["you", 1]]);
    sent[0].settle(false);
    await tick();
    expect(sent.map((s) => s.first)).toEqual([1, 2]);
    sent[1].settle(true);
    await tick();
    sent[2].settle(false);
    await tick();
    expect([sender.failures, sender.sent, errors.length]).toEqual([2, 1, 2]);
  });

  it("keeps at most 100 waiting, drops the oldest and counts every drop; close drops the queue but the request in flight completes", async () => {
    const { sent, drops, sender } = manualSender();
    for (let i = 0; i < SEND_QUEUE_LIMIT + 6; i++) sender.push("you", parcel(i % 250));
    // One in flight, 100 waiting: parcels 1 to 5 were dropped.
    expect([sender.queued, sender.dropped]).toEqual([100, 5]);
    expect(drops).toEqual([1, 2, 3, 4, 5]);
    sent[0].settle(true);
    await tick();
    expect(sent[1].first).toBe(6);
    sender.close();
    sender.push("you", parcel(7));
    let idle = false;
    void sender.idle().then(() => (idle = true));
    await tick();
    expect([idle, sender.queued]).toEqual([false, 0]);
    sent[1].settle(true);
    await tick();
    expect([idle, sent.length, sender.sent]).toEqual([true, 2, 2]);
  });
});
