import { Mp3Encoder as PackageEncoder } from "@breezystack/lamejs";
import { describe, expect, it } from "vitest";
import { MP3_KBPS, MP3_SAMPLE_RATE } from "../mp3Encoder";
import { scanMp3 } from "../mp3Frames";
import { Mp3Encoder } from "./lame.js";

const RATE = MP3_SAMPLE_RATE;
const FRAME = 480; // what the recorder's PCM node sends: 20 ms

/**
 * 14 s of speech-like sound, the same on every run: voiced syllables (a wandering pitch with
 * harmonics, rising and falling four times a second), hiss, sharp bursts of noise and clicks after
 * silence (the attacks that switch the encoder to short blocks), digital silence, a sound barely
 * above it, and a stretch loud enough to clip.
 */
function speechLike(seed: number): Int16Array {
  const out = new Int16Array(14 * RATE);
  let noise = seed >>> 0;
  const rand = () => {
    noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
    return noise / 2 ** 32 - 0.5;
  };
  let phase = 0;
  for (let i = 0; i < out.length; i++) {
    const t = i / RATE;
    let x = 0;
    if (t < 4) {
      const pitch = 110 + 30 * seed + 40 * Math.sin(2 * Math.PI * 0.4 * t);
      phase += (2 * Math.PI * pitch) / RATE;
      const syllable = Math.max(0, Math.sin(2 * Math.PI * 4 * t)) ** 2;
      x = syllable * (0.35 * Math.sin(phase) + 0.15 * Math.sin(2 * phase) + 0.08 * Math.sin(3 * phase)) + 0.01 * rand();
    } else if (t < 5) {
      x = 0;
    } else if (t < 7) {
      // Noise bursts of 30 ms every 250 ms, and a click every 400 ms, from near silence.
      const burst = t % 0.25 < 0.03 ? 0.7 * rand() : 0.002 * rand();
      x = burst + (i % Math.round(0.4 * RATE) === 0 ? 0.9 : 0);
    } else if (t < 9) {
      x = 0.15 * rand() * (1 + Math.sin(2 * Math.PI * 1.5 * t));
    } else if (t < 10) {
      x = (rand() < 0 ? -1 : 1) / 32768;
    } else if (t < 12) {
      phase += (2 * Math.PI * (300 + 200 * Math.sin(2 * Math.PI * 0.5 * t))) / RATE;
      x = 1.6 * Math.sin(phase) + 0.3 * rand();
    } else {
      x = 0.2 * Math.sin(2 * Math.PI * 1000 * t) * (t % 0.5 < 0.1 ? 1 : 0);
    }
    out[i] = Math.round(Math.max(-1, Math.min(1, x)) * 32767);
  }
  return out;
}

interface Encoder {
  encodeBuffer(samples: Int16Array): ArrayLike<number> & { length: number };
  flush(): ArrayLike<number> & { length: number };
}

/** Each encoder's whole output for its signal, the signals fed frame by frame in turn. */
function encodeInTurn(encoders: Encoder[], signals: Int16Array[]): Uint8Array[] {
  const parts: number[][] = encoders.map(() => []);
  for (let at = 0; at < signals[0].length; at += FRAME)
    encoders.forEach((e, n) => parts[n].push(...Array.from(e.encodeBuffer(signals[n].subarray(at, at + FRAME)))));
  encoders.forEach((e, n) => parts[n].push(...Array.from(e.flush())));
  return parts.map((p) => Uint8Array.from(p, (b) => b & 0xff));
}

const firstDifference = (a: Uint8Array, b: Uint8Array) => {
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : Math.min(a.length, b.length);
};

/** The block type of each granule (MPEG-2 mono side information: one granule per frame). */
function blockTypes(mp3: Uint8Array): number[] {
  return scanMp3(mp3).frames.map((f) => {
    // After main_data_begin (8), private bits (1), part2_3_length (12), big_values (9),
    // global_gain (8) and scalefac_compress (9) comes window_switching_flag, then block_type.
    const bit = (n: number) => (mp3[f.offset + 4 + (n >> 3)] >> (7 - (n & 7))) & 1;
    return bit(47) === 0 ? 0 : (bit(48) << 1) | bit(49);
  });
}

const make = (kind: "package" | "copy"): Encoder =>
  kind === "package" ? new PackageEncoder(1, RATE, MP3_KBPS) : new Mp3Encoder(1, RATE, MP3_KBPS);

// Several encodes of 14 s each take seconds on a loaded machine.
describe("the recorder's encoder copy", { timeout: 120_000 }, () => {
  it("writes the same bytes as the package it was copied from, alone and with two encoders in turn", () => {
    const signals = [speechLike(1), speechLike(2)];
    const expected = encodeInTurn([make("package"), make("package")], signals);
    // The signal reaches every kind of granule the encoder writes, short blocks included.
    expect(new Set(blockTypes(expected[0]))).toEqual(new Set([0, 1, 2, 3]));
    expect(expected[0].length).toBeGreaterThan(14 * 6000);

    const alone = encodeInTurn([make("copy")], [signals[0]])[0];
    expect(firstDifference(alone, expected[0])).toBe(-1);
    const inTurn = encodeInTurn([make("copy"), make("copy")], signals);
    expect(inTurn.map((bytes, n) => firstDifference(bytes, expected[n]))).toEqual([-1, -1]);
  });
});
