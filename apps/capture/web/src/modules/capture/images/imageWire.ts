// Shrinks an image for the AI: small images go as they are, larger ones are re-encoded as JPEG
// down a ladder of sizes and qualities until one fits. The file on disk is never this copy.
export const WIRE_MAX_BYTES = 460_800;
const LADDER: readonly [number, number][] = [
  [1600, 0.85],
  [1600, 0.7],
  [1280, 0.7],
  [1024, 0.6],
  [800, 0.5],
];

export interface WireImage {
  bytes: Uint8Array;
  mime: string;
  reencoded: boolean;
  width?: number;
  height?: number;
}

export class WireImageError extends Error {
  constructor(readonly reason: "decode" | "encode" | "too-large") {
    super("image wire: " + reason);
  }
}

/** The size an image gets for a longest-edge limit: unchanged within it, else scaled, at least 1. */
export function fitWithin(width: number, height: number, limit: number): { width: number; height: number } {
  const longest = Math.max(width, height);
  if (longest <= limit) return { width, height };
  const f = limit / longest;
  return { width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f)) };
}

function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("no JPEG"))), "image/jpeg", quality),
  );
}

export async function imageWire(bytes: Uint8Array, mime: string): Promise<WireImage> {
  if (bytes.length <= WIRE_MAX_BYTES) return { bytes, mime, reencoded: false };
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(new Blob([bytes as BlobPart], { type: mime }));
  } catch (error) {
    console.warn("[imageWire] decode failed:", error);
    throw new WireImageError("decode");
  }
  try {
    for (const [limit, quality] of LADDER) {
      const size = fitWithin(image.width, image.height, limit);
      let blob: Blob;
      try {
        const canvas = document.createElement("canvas");
        canvas.width = size.width;
        canvas.height = size.height;
        const g = canvas.getContext("2d");
        if (!g) throw new Error("no 2d context");
        // JPEG has no transparency: what was transparent becomes white, not black.
        g.fillStyle = "#ffffff";
        g.fillRect(0, 0, size.width, size.height);
        g.drawImage(image, 0, 0, size.width, size.height);
        blob = await encodeJpeg(canvas, quality);
      } catch (error) {
        console.warn("[imageWire] encode failed:", error);
        throw new WireImageError("encode");
      }
      if (blob.size <= WIRE_MAX_BYTES)
        return { bytes: new Uint8Array(await blob.arrayBuffer()), mime: "image/jpeg", reencoded: true, ...size };
    }
  } finally {
    image.close();
  }
  throw new WireImageError("too-large");
}

/** A PNG of raw RGBA pixels, drawn into a canvas of their size. */
export async function rgbaToPng(width: number, height: number, pixels: Uint8ClampedArray): Promise<Uint8Array> {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("no 2d context");
  g.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
  const blob = await new Promise<Blob>((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("no PNG"))), "image/png"),
  );
  return new Uint8Array(await blob.arrayBuffer());
}
