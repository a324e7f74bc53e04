// The sample work of the pcm-processor worklet, kept apart from the worklet scope so that it can be
// tested on its own: level metering and linear-interpolation resampling into frames of signed
// 16-bit samples (20 ms unless the node asks for longer ones).

export const FRAME_MS = 20;
export const METER_DECAY = 0.85;

/**
 * A level at most 20 times a second (19 quanta at 48 kHz, 17 at 44.1 kHz), the meters' own pace:
 * every message wakes the page's thread.
 */
export function meterInterval(sampleRate: number): number {
  return Math.max(1, Math.round(sampleRate / 128 / 20));
}

/** A level is reported when it moved by a hundredth, the finest step a meter shows. */
const meterStep = (peak: number) => Math.round(peak * 100);

export interface PcmCoreOptions {
  /** Length of a frame; the direct engine takes whole 100 ms parcels in one message. */
  frameMs?: number;
  /** False for a node whose levels nobody shows. */
  meters?: boolean;
}

export interface PcmSink {
  frame(bytes: ArrayBuffer): void;
  meter(peak: number): void;
}

export class PcmCore {
  readonly ratio: number;
  readonly frameSamples: number;
  private readonly interval: number;
  private carry = 0;
  private peak = 0;
  private quanta = 0;
  private frame: Int16Array | null = null;
  private fill = 0;
  private readonly meters: boolean;
  private reported = -1;

  constructor(
    sampleRate: number,
    targetRate: number,
    private readonly sink: PcmSink,
    options: PcmCoreOptions = {},
  ) {
    this.ratio = sampleRate / targetRate;
    this.frameSamples = Math.round(((options.frameMs ?? FRAME_MS) * targetRate) / 1000);
    this.interval = meterInterval(sampleRate);
    this.meters = options.meters ?? true;
  }

  /** One render quantum of channel 0. */
  process(s: Float32Array): void {
    const length = s.length;
    if (length === 0) return;
    if (this.meters) this.measure(s);

    let p = this.carry;
    const last = length - 1;
    while (p < length) {
      const i = Math.floor(p);
      const j = Math.min(i + 1, last);
      const f = p - i;
      let x = s[i] * (1 - f) + s[j] * f;
      if (x > 1) x = 1;
      else if (x < -1) x = -1;
      if (this.frame === null) {
        this.frame = new Int16Array(this.frameSamples);
        this.fill = 0;
      }
      this.frame[this.fill++] = Math.round(x * 32767);
      if (this.fill === this.frameSamples) {
        const full = this.frame;
        this.frame = null;
        this.sink.frame(full.buffer as ArrayBuffer);
      }
      p += this.ratio;
    }
    this.carry = Math.max(0, p - length);
  }

  private measure(s: Float32Array): void {
    let a = 0;
    for (let i = 0; i < s.length; i++) {
      const v = Math.abs(s[i]);
      if (v > a) a = v;
    }
    // The louder of this quantum and the decayed level: a steady sound holds its level.
    const decayed = this.peak * METER_DECAY;
    this.peak = a > decayed ? a : decayed;
    if (++this.quanta < this.interval) return;
    this.quanta = 0;
    // A steady level (silence above all) is said once, not 20 times a second.
    const step = meterStep(this.peak);
    if (step === this.reported) return;
    this.reported = step;
    this.sink.meter(this.peak);
  }
}
