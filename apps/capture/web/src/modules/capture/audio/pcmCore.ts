// The sample work of the pcm-processor worklet, kept apart from the worklet scope so that it can be
// tested on its own: level metering and linear-interpolation resampling into 20 ms frames of
// signed 16-bit samples.

export const FRAME_MS = 20;
export const METER_DECAY = 0.85;

/** About 30 meter messages a second: 13 quanta at 48 kHz, 11 at 44.1 kHz. */
export function meterInterval(sampleRate: number): number {
  return Math.max(1, Math.round(sampleRate / 128 / 30));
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

  constructor(
    sampleRate: number,
    targetRate: number,
    private readonly sink: PcmSink,
  ) {
    this.ratio = sampleRate / targetRate;
    this.frameSamples = Math.round((FRAME_MS * targetRate) / 1000);
    this.interval = meterInterval(sampleRate);
  }

  /** One render quantum of channel 0. */
  process(s: Float32Array): void {
    const length = s.length;
    if (length === 0) return;
    let a = 0;
    for (let i = 0; i < length; i++) {
      const v = Math.abs(s[i]);
      if (v > a) a = v;
    }
    this.peak = a > this.peak ? a : this.peak * METER_DECAY;
    if (++this.quanta >= this.interval) {
      this.quanta = 0;
      this.sink.meter(this.peak);
    }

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
}
