// Picture previews of a meeting page. Pictures are read from the meeting folder one at a time, first
// in, first out, and shrunk to small JPEG thumbnails so that a meeting with hundreds of photos never
// holds their full bytes. Each picture has a time limit: a picture that takes too long to shrink is
// shown as read, and the queue moves on.
import { isPictureName, isPlainId } from "./logic";

export const PREVIEW_WIDTH = 336;
export const PREVIEW_HEIGHT = 224;
export const PREVIEW_LIMIT_MS = 10_000;
const PREVIEW_QUALITY = 0.85;

/** A preview's picture: bytes to show (shrunk or as read), or null for a missing picture. */
export type PreviewBytes = Blob | Uint8Array | null;

export interface PictureQueueDeps {
  /** Reads the picture's bytes; a failure rejects. */
  read(id: string, name: string): Promise<Uint8Array>;
  /** Shrinks read bytes to a thumbnail; answers the bytes unchanged when they fit or cannot be decoded. */
  shrink(bytes: Uint8Array, name: string, signal: AbortSignal): Promise<Blob | Uint8Array>;
  limitMs?: number;
  warn?(text: string): void;
}

interface Job {
  id: string;
  name: string;
  deliver(bytes: PreviewBytes): void;
  withdrawn: boolean;
}

/** The path of a picture of a meeting, below the Documents folder, or undefined when it may not be read. */
export function picturePath(id: string, name: string): string | undefined {
  if (!isPlainId(id) || !isPictureName(name)) return undefined;
  return `Zonte/events/${id}/${name}`;
}

export class PictureQueue {
  private waiting: Job[] = [];
  private running: { job: Job; abort: AbortController } | undefined;
  private readonly limitMs: number;

  constructor(private readonly deps: PictureQueueDeps) {
    this.limitMs = deps.limitMs ?? PREVIEW_LIMIT_MS;
  }

  /** Asks for a preview; `deliver` is called once unless the returned withdraw is called first. */
  request(id: string, name: string, deliver: (bytes: PreviewBytes) => void): () => void {
    const job: Job = { id, name, deliver, withdrawn: false };
    if (picturePath(id, name) === undefined) {
      // Never read: such a picture counts as missing at once.
      queueMicrotask(() => !job.withdrawn && deliver(null));
      return () => void (job.withdrawn = true);
    }
    this.waiting.push(job);
    this.next();
    return () => {
      if (job.withdrawn) return;
      job.withdrawn = true;
      const i = this.waiting.indexOf(job);
      if (i >= 0) this.waiting.splice(i, 1);
      if (this.running?.job === job) {
        // Its read ends by itself; the queue need not wait for it.
        this.running.abort.abort();
        this.running = undefined;
        this.next();
      }
    };
  }

  /** Pictures asked for and not yet delivered (waiting or running). */
  get pending(): number {
    return this.waiting.length + (this.running ? 1 : 0);
  }

  private next() {
    if (this.running) return;
    const job = this.waiting.shift();
    if (!job) return;
    const abort = new AbortController();
    this.running = { job, abort };
    void this.work(job, abort);
  }

  private finish(abort: AbortController) {
    if (this.running?.abort === abort) {
      this.running = undefined;
      this.next();
    }
  }

  private async work(job: Job, abort: AbortController) {
    const give = (bytes: PreviewBytes) => {
      if (!job.withdrawn) {
        job.withdrawn = true;
        job.deliver(bytes);
      }
    };
    const read = this.deps.read(job.id, job.name).then(
      (bytes) => bytes,
      () => {
        (this.deps.warn ?? console.warn)("meetings: picture read failed");
        return null;
      },
    );
    let timedOut = false;
    const timer = setTimeout(() => {
      // Out of time: stop shrinking, move on, and show this picture as read once the read is in.
      timedOut = true;
      abort.abort();
      this.finish(abort);
      void read.then(give);
    }, this.limitMs);
    const bytes = await read;
    if (timedOut || abort.signal.aborted) return clearTimeout(timer);
    let shown: PreviewBytes = bytes;
    if (bytes) {
      try {
        shown = await this.deps.shrink(bytes, job.name, abort.signal);
      } catch {
        shown = bytes;
      }
    }
    if (timedOut) return;
    clearTimeout(timer);
    if (abort.signal.aborted) return;
    give(shown);
    this.finish(abort);
  }
}

/** The size a picture of `width` × `height` is shown at: fitted into the preview, never enlarged. */
export function previewSize(width: number, height: number): { width: number; height: number } | undefined {
  if (!(width > 0) || !(height > 0)) return undefined;
  const scale = Math.min(1, PREVIEW_WIDTH / width, PREVIEW_HEIGHT / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function pictureType(name: string): string {
  return /\.png$/i.test(name) ? "image/png" : "image/jpeg";
}

/** Decodes and shrinks in the page: drawn on white, JPEG at quality 0.85; a picture that fits stays as read. */
export async function shrinkInPage(bytes: Uint8Array, name: string, signal: AbortSignal): Promise<Blob | Uint8Array> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: pictureType(name) }));
  try {
    const image = new Image();
    image.src = url;
    try {
      await image.decode();
    } catch {
      return bytes;
    }
    const size = previewSize(image.naturalWidth, image.naturalHeight);
    if (!size || (size.width === image.naturalWidth && size.height === image.naturalHeight)) return bytes;
    if (signal.aborted) return bytes;
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) return bytes;
    context.fillStyle = "#fff";
    context.fillRect(0, 0, size.width, size.height);
    context.drawImage(image, 0, 0, size.width, size.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", PREVIEW_QUALITY));
    canvas.width = canvas.height = 0;
    return blob ?? bytes;
  } finally {
    URL.revokeObjectURL(url);
  }
}
