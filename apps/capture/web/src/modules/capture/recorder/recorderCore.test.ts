import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { createMp3Encoder, MP3_FRAME_BYTES } from "./mp3Encoder";
import { scanMp3 } from "./mp3Frames";
import { pcmFrames } from "./pcmTestSignal";
import { RecorderCore, type RecorderReply } from "./recorderCore";

/** A recorder on the real encoder whose 5 s timer the test fires itself, on a clock the test moves. */
function recorder() {
  const replies: RecorderReply[] = [];
  const moved: Transferable[][] = [];
  let timer: (() => void) | null = null;
  let clock = 0;
  let closed = false;
  let timerStopped = false;
  const core = new RecorderCore(createMp3Encoder, {
    post: (r, t) => {
      replies.push(r);
      moved.push(t);
    },
    every: (ms, tick) => {
      expect(ms).toBe(5_000);
      timer = tick;
      return () => void (timerStopped = true);
    },
    close: () => void (closed = true),
    now: () => clock,
  });
  return {
    core,
    replies,
    moved,
    tick: () => timer!(),
    /** One frame as it arrives 20 ms after the one before. */
    frame: (f: ArrayBuffer) => {
      clock += 20;
      core.frame(f);
    },
    get closed() {
      return closed;
    },
    get timerStopped() {
      return timerStopped;
    },
    chunks: () => replies.filter((r): r is Extract<RecorderReply, { type: "chunk" }> => r.type === "chunk").map((r) => r.bytes),
  };
}

const join8 = (parts: Uint8Array[]) => {
  const all = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.byteLength;
  }
  return all;
};

/** 12 s of signal with a piece every 5 s, then "stop" 2 s after the last piece. */
function record12s() {
  const r = recorder();
  r.core.message({ type: "init" });
  pcmFrames(12).forEach((f, i) => {
    r.frame(f);
    if ((i + 1) % 250 === 0) r.tick();
  });
  r.core.message({ type: "stop" });
  return r;
}

const work = mkdtempSync(join(tmpdir(), "zonte-mp3-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

// Encoding 12 s of audio and running three decoders takes seconds on a loaded machine.
describe("the recorder's MP3 stream", { timeout: 60_000 }, () => {
  it("is MPEG-2 Layer III mono 24 kHz 48 kbit/s, every frame 144 bytes, without ID3 tag or VBR frame", () => {
    const r = record12s();
    const file = join8(r.chunks());
    const scan = scanMp3(file);
    expect(scan.problem).toBeNull();
    expect(scan.id3).toBe(false);
    expect(scan.vbrFrame).toBe(false);
    // 12 s is 500 frames of 576 samples; the flush adds the encoder's delay at most.
    expect(scan.frames.length).toBeGreaterThanOrEqual(500);
    expect(scan.frames.length).toBeLessThanOrEqual(505);
    for (const f of scan.frames) {
      expect({ v: f.version, l: f.layer, kbps: f.kbps, rate: f.sampleRate, mono: f.mono, pad: f.padding, crc: f.crc, len: f.length }).toEqual({
        v: "2", l: 3, kbps: 48, rate: 24_000, mono: true, pad: false, crc: false, len: MP3_FRAME_BYTES,
      });
    }
    // Bit reservoir off: no frame borrows from the one before (main_data_begin, the first 8 bits
    // of the side information, is 0 everywhere).
    expect(scan.frames.filter((f) => file[f.offset + 4] !== 0)).toEqual([]);
  });

  it("comes in whole frames: a piece every 5 s, the rest after stop, then stopped; buffers move, not copy", () => {
    const r = record12s();
    const types = r.replies.map((x) => x.type);
    expect(types).toEqual(["chunk", "chunk", "chunk", "stopped"]);
    const sizes = r.chunks().map((c) => c.byteLength);
    // 5 s of audio is 30,000 bytes, give or take the encoder's delay and frame rounding.
    for (const s of sizes.slice(0, 2)) expect(Math.abs(s - 30_000)).toBeLessThanOrEqual(2 * MP3_FRAME_BYTES);
    expect(Math.abs(sizes[2] - 12_000)).toBeLessThanOrEqual(4 * MP3_FRAME_BYTES); // the last 2 s and the flush
    for (const c of r.chunks()) expect(c.byteLength % MP3_FRAME_BYTES).toBe(0);
    r.moved.slice(0, 3).forEach((t, i) => expect(t).toEqual([r.chunks()[i].buffer]));
    expect(r.timerStopped).toBe(true);
    expect(r.closed).toBe(true);
  });

  it("sends a piece every 5 s of frames when its timer never fires, as in a worker busy with frames", () => {
    const r = recorder();
    r.core.message({ type: "init" });
    const frames = pcmFrames(12);
    frames.forEach((f) => r.frame(f));
    expect(r.chunks().map((c) => c.byteLength).map((n) => Math.abs(n - 30_000) <= 2 * MP3_FRAME_BYTES)).toEqual([true, true]);
    // The timer that comes late after all finds nothing due; "stop" sends the rest.
    r.tick();
    expect(r.chunks()).toHaveLength(2);
    r.core.message({ type: "stop" });
    expect(r.replies.map((x) => x.type)).toEqual(["chunk", "chunk", "chunk", "stopped"]);
  });

  it("ignores what is not its message: stop without init only says stopped; frames before init and odd data are dropped", () => {
    const r = recorder();
    r.core.frame(pcmFrames(1)[0]);
    for (const junk of [null, 7, "init", [], { type: "start" }]) r.core.message(junk);
    r.core.message({ type: "stop" });
    r.core.message({ type: "stop" });
    expect(r.replies).toEqual([{ type: "stopped" }]);
    expect(r.closed).toBe(true);

    const q = recorder();
    q.core.message({ type: "init" });
    for (const junk of ["x", new Uint8Array(4), new ArrayBuffer(1), { type: "chunk" }]) q.core.frame(junk);
    q.tick();
    expect(q.replies).toEqual([]); // nothing encoded, no empty piece
  });

  it("the frame checks see the tag, information frame and reservoir of a default encode", () => {
    const path = join(work, "default.mp3");
    const made = spawnSync("ffmpeg", ["-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=300:duration=3", "-ar", "24000", "-ac", "1", "-b:a", "48k", "-y", path], { encoding: "utf8" });
    expect(made.status, made.stderr).toBe(0);
    const file = new Uint8Array(readFileSync(path));
    const id3 = scanMp3(file);
    expect(id3.id3).toBe(true);
    expect(id3.problem).toMatch(/^no frame sync at byte 0$/);
    const size = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
    const frames = scanMp3(file.subarray(size));
    expect(frames.vbrFrame).toBe(true);
    expect(frames.frames.some((f) => file[size + f.offset + 4] !== 0)).toBe(true);
  });

  it("plays in standard decoders without a warning, whole and with a 5 s piece missing", () => {
    const pieces = record12s().chunks();
    const cases = { whole: pieces, gap: [pieces[0], ...pieces.slice(2)] };
    for (const [name, parts] of Object.entries(cases)) {
      const path = join(work, `${name}.mp3`);
      writeFileSync(path, join8(parts));
      const probe = spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate", "-of", "json", path], { encoding: "utf8" });
      expect(probe.status, probe.stderr).toBe(0);
      expect(probe.stderr).toBe("");
      expect(JSON.parse(probe.stdout).streams[0]).toMatchObject({ codec_name: "mp3", sample_rate: "24000", channels: 1, bit_rate: "48000" });
      const ffmpeg = spawnSync("ffmpeg", ["-v", "warning", "-nostdin", "-i", path, "-f", "null", "-"], { encoding: "utf8" });
      expect(ffmpeg.status, ffmpeg.stderr).toBe(0);
      // Without an information frame ffmpeg can only say the length is estimated from the bit
      // rate, which for a constant rate is exact; nothing else may be reported.
      expect(ffmpeg.stderr.split("\n").filter((l) => l !== "" && !l.includes("Estimating duration from bitrate"))).toEqual([]);
      const mpg123 = spawnSync("mpg123", ["-q", "-t", path], { encoding: "utf8" });
      expect(mpg123.status, mpg123.stderr).toBe(0);
      expect(mpg123.stderr).toBe("");
    }
  });
});
