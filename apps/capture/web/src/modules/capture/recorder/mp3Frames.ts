// Reads an MP3 file as the plain sequence of MPEG audio frames it must be: each frame's header,
// and whatever else the file holds (ID3 tags, a VBR information frame, bytes that are no frame).
// The recorder's tests check every frame of what the encoder wrote with it.

export interface Mp3Frame {
  offset: number;
  /** "1", "2" or "2.5". */
  version: string;
  layer: number;
  kbps: number;
  sampleRate: number;
  mono: boolean;
  padding: boolean;
  crc: boolean;
  length: number;
}

export interface Mp3Scan {
  frames: Mp3Frame[];
  /** Where the bytes stop being frames, with the reason; null when the whole file is frames. */
  problem: string | null;
  id3: boolean;
  /** A VBR information frame ("Xing", "Info" or "VBRI") anywhere in the file. */
  vbrFrame: boolean;
}

const KBPS_V1_L3 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const KBPS_V2_L3 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const RATES: Record<string, number[]> = { "1": [44100, 48000, 32000], "2": [22050, 24000, 16000], "2.5": [11025, 12000, 8000] };
const VERSIONS = ["2.5", "", "2", "1"];

export function readFrameHeader(b: Uint8Array, at: number): Mp3Frame | string {
  if (at + 4 > b.length) return "truncated header";
  if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return "no frame sync";
  const version = VERSIONS[(b[at + 1] >> 3) & 3];
  const layer = 4 - ((b[at + 1] >> 1) & 3);
  if (version === "" || layer === 4) return "reserved version or layer";
  if (layer !== 3) return `layer ${layer}`;
  const crc = (b[at + 1] & 1) === 0;
  const rateIndex = (b[at + 2] >> 2) & 3;
  const bitIndex = b[at + 2] >> 4;
  if (rateIndex === 3 || bitIndex === 0 || bitIndex === 15) return "bad rate or bit-rate index";
  const kbps = (version === "1" ? KBPS_V1_L3 : KBPS_V2_L3)[bitIndex];
  const sampleRate = RATES[version][rateIndex];
  const padding = ((b[at + 2] >> 1) & 1) === 1;
  const mono = b[at + 3] >> 6 === 3;
  const length = Math.floor(((version === "1" ? 144 : 72) * kbps * 1000) / sampleRate) + (padding ? 1 : 0);
  return { offset: at, version, layer, kbps, sampleRate, mono, padding, crc, length };
}

const ascii = (b: Uint8Array, at: number, n: number) => String.fromCharCode(...b.subarray(at, at + n));

export function scanMp3(bytes: Uint8Array): Mp3Scan {
  const frames: Mp3Frame[] = [];
  let problem: string | null = null;
  let vbrFrame = false;
  const id3 = ascii(bytes, 0, 3) === "ID3" || (bytes.length >= 128 && ascii(bytes, bytes.length - 128, 3) === "TAG");
  let at = 0;
  while (at < bytes.length) {
    const f = readFrameHeader(bytes, at);
    if (typeof f === "string") {
      problem = `${f} at byte ${at}`;
      break;
    }
    if (at + f.length > bytes.length) {
      problem = `torn frame at byte ${at}`;
      break;
    }
    // An information frame carries "Xing" or "Info" right after its side information, or
    // "VBRI" at byte 36. (LAME's version text in the spare bits of ordinary frames is not one.)
    const sideInfo = f.version === "1" ? (f.mono ? 17 : 32) : f.mono ? 9 : 17;
    const mark = ascii(bytes, at + 4 + (f.crc ? 2 : 0) + sideInfo, 4);
    if (mark === "Xing" || mark === "Info" || ascii(bytes, at + 36, 4) === "VBRI") vbrFrame = true;
    frames.push(f);
    at += f.length;
  }
  return { frames, problem, id3, vbrFrame };
}
