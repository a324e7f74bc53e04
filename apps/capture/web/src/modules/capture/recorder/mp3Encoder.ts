// The one MP3 stream every recorder writes: MPEG-2 Layer III, mono, 24,000 Hz, constant 48 kbit/s,
// quality 3, bit reservoir off, no VBR information frame and no ID3 tag. Every frame then stands
// alone (576 samples, 144 bytes), so pieces can be appended, and a lost piece leaves a gap in time
// rather than a file that stops playing.
import { Mp3Encoder } from "./lame/lame.js";

export const MP3_SAMPLE_RATE = 24_000;
export const MP3_KBPS = 48;
/** Samples and bytes of one frame at these settings. */
export const MP3_FRAME_SAMPLES = 576;
export const MP3_FRAME_BYTES = 144;

/** What the recorder needs of an encoder: 16-bit mono samples in, whole MP3 frames out. */
export interface PcmEncoder {
  encode(samples: Int16Array): Uint8Array;
  flush(): Uint8Array;
}

// The encoder (lame/, a copy of the npm package's that reuses its working arrays) fixes quality 3,
// reservoir off, no VBR frame and no ID3 tag itself; its output is a signed byte view, handed on
// as plain bytes over the same memory.
const bytesOf = (out: ArrayLike<number> & { buffer: ArrayBufferLike; byteOffset: number; byteLength: number }) =>
  new Uint8Array(out.buffer, out.byteOffset, out.byteLength);

export function createMp3Encoder(): PcmEncoder {
  const encoder = new Mp3Encoder(1, MP3_SAMPLE_RATE, MP3_KBPS);
  return {
    encode: (samples) => bytesOf(encoder.encodeBuffer(samples)),
    flush: () => bytesOf(encoder.flush()),
  };
}
