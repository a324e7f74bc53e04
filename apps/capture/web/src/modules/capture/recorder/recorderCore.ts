// The recorder worker's work, apart from the worker scope so that it runs under test as it is:
// frames of 480 samples come in on the PCM port and are encoded at once; every 5 s the MP3 bytes
// gathered since the last piece go to the page as one "chunk"; "stop" flushes the encoder, sends
// the rest and ends with "stopped".
//
// A worker that is busy with frames on a loaded machine runs its timer late, by many seconds:
// pieces then wait in the worker, and a meeting that ends abruptly loses all of them. So each
// frame also checks the clock, and the timer only sends what frames did not.
import type { PcmEncoder } from "./mp3Encoder";

export const CHUNK_INTERVAL_MS = 5_000;

export type RecorderReply = { type: "chunk"; bytes: Uint8Array } | { type: "stopped" };

export interface RecorderHost {
  post(reply: RecorderReply, transfer: Transferable[]): void;
  /** Starts the 5 s timer; gives the function that stops it. */
  every(ms: number, tick: () => void): () => void;
  close(): void;
  /** Milliseconds on a clock that never goes back. */
  now(): number;
}

export class RecorderCore {
  private encoder: PcmEncoder | null = null;
  private pending: Uint8Array[] = [];
  private stopTimer: (() => void) | null = null;
  private done = false;
  private pieceStartedAt = 0;

  constructor(
    private readonly makeEncoder: () => PcmEncoder,
    private readonly host: RecorderHost,
  ) {}

  /** "init": an encoder and the timer; the caller wires the port's frames to `frame`. */
  init(): void {
    if (this.done || this.encoder !== null) return;
    this.encoder = this.makeEncoder();
    this.pieceStartedAt = this.host.now();
    this.stopTimer = this.host.every(CHUNK_INTERVAL_MS, () => this.tick());
  }

  /** One frame's sample buffer (16-bit little-endian); anything else is ignored. */
  frame(data: unknown): void {
    if (this.encoder === null || !(data instanceof ArrayBuffer) || data.byteLength < 2) return;
    const out = this.encoder.encode(new Int16Array(data, 0, data.byteLength >> 1));
    if (out.byteLength > 0) this.pending.push(out);
    this.tick();
  }

  /** Sends the piece once 5 s have passed since the last one (or since "init"). */
  tick(): void {
    const now = this.host.now();
    if (now - this.pieceStartedAt < CHUNK_INTERVAL_MS) return;
    this.pieceStartedAt = now;
    this.send(this.take());
  }

  stop(): void {
    if (this.done) return;
    this.done = true;
    this.stopTimer?.();
    this.stopTimer = null;
    if (this.encoder !== null) {
      let tail: Uint8Array = new Uint8Array(0);
      try {
        tail = this.encoder.flush();
      } catch {
        /* what was encoded before still goes out */
      }
      if (tail.byteLength > 0) this.pending.push(tail);
      this.encoder = null;
      this.send(this.take());
    }
    this.host.post({ type: "stopped" }, []);
    this.host.close();
  }

  /** Messages of the page: plain objects with a known type, anything else ignored. */
  message(data: unknown): MessagePort | null {
    if (data === null || typeof data !== "object") return null;
    const m = data as { type?: unknown; pcmPort?: unknown };
    if (m.type === "init") {
      this.init();
      return typeof MessagePort !== "undefined" && m.pcmPort instanceof MessagePort ? m.pcmPort : null;
    }
    if (m.type === "stop") this.stop();
    return null;
  }

  private take(): Uint8Array {
    const parts = this.pending;
    this.pending = [];
    let size = 0;
    for (const p of parts) size += p.byteLength;
    // One part that fills its own buffer moves as it is; anything else is joined into a new one.
    const only = parts.length === 1 ? parts[0] : null;
    if (only !== null && only.byteOffset === 0 && only.byteLength === only.buffer.byteLength) return only;
    const all = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.byteLength;
    }
    return all;
  }

  private send(bytes: Uint8Array): void {
    if (bytes.byteLength === 0) return;
    this.host.post({ type: "chunk", bytes }, [bytes.buffer]);
  }
}
