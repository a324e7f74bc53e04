// The ring of the system-player worklet: 2 s of the back end's 24 kHz sound, played at the
// context's rate by linear interpolation. When the ring is full the oldest samples are overwritten.

export const RING_SAMPLES = 48_000;

export class PlayerRing {
  private readonly ring = new Float32Array(RING_SAMPLES);
  private read = 0;
  private write = 0;
  private available = 0;
  private frac = 0;
  private readonly step: number;

  constructor(sampleRate: number) {
    this.step = 24000 / sampleRate;
  }

  get count(): number {
    return this.available;
  }

  /** One chunk of signed 16-bit little-endian samples. */
  push(bytes: ArrayBuffer): void {
    const samples = new Int16Array(bytes, 0, bytes.byteLength >> 1);
    for (let k = 0; k < samples.length; k++) {
      this.ring[this.write] = samples[k] / 32768;
      this.write = (this.write + 1) % RING_SAMPLES;
      if (this.available === RING_SAMPLES) this.read = (this.read + 1) % RING_SAMPLES;
      else this.available += 1;
    }
  }

  fill(out: Float32Array): void {
    for (let n = 0; n < out.length; n++) {
      if (this.available < 2) {
        out[n] = 0;
        continue;
      }
      const r = this.read;
      out[n] = this.ring[r] * (1 - this.frac) + this.ring[(r + 1) % RING_SAMPLES] * this.frac;
      this.frac += this.step;
      while (this.frac >= 1 && this.available > 1) {
        this.frac -= 1;
        this.read = (this.read + 1) % RING_SAMPLES;
        this.available -= 1;
      }
    }
  }
}
