// Generated speech-like PCM for the recorder's tests and the page-test engine: 480-sample frames
// (20 ms at 24 kHz) of a tone whose pitch and level wander, with a little noise, as 16-bit
// little-endian samples. Frame i is always the same for one seed.
export const FRAME_SAMPLES = 480;
const RATE = 24_000;

export function pcmFrame(index: number, seed = 1): ArrayBuffer {
  const samples = new Int16Array(FRAME_SAMPLES);
  let noise = (seed * 2654435761 + index * 40503) >>> 0;
  for (let i = 0; i < FRAME_SAMPLES; i++) {
    const t = (index * FRAME_SAMPLES + i) / RATE;
    noise = (noise * 1103515245 + 12345) >>> 0;
    const level = 0.3 + 0.2 * Math.sin(2 * Math.PI * 0.7 * t);
    const pitch = 180 + 40 * seed + 60 * Math.sin(2 * Math.PI * 0.3 * t);
    const x = level * Math.sin(2 * Math.PI * pitch * t) + 0.02 * (noise / 2 ** 32 - 0.5);
    samples[i] = Math.round(Math.max(-1, Math.min(1, x)) * 32767);
  }
  return samples.buffer;
}

export function pcmFrames(seconds: number, seed = 1): ArrayBuffer[] {
  const total = Math.round((seconds * RATE) / FRAME_SAMPLES);
  return Array.from({ length: total }, (_, i) => pcmFrame(i, seed));
}
