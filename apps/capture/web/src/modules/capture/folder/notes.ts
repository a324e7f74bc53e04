// Note blocks as the editor keeps them: each with its own id, its creation time and its text.
export interface NoteBlock {
  /** A random UUID: a block keeps it while it exists, whatever is added or removed around it. */
  id: string;
  at: number;
  text: string;
}

function randomId(): string {
  const c = globalThis.crypto;
  if (typeof c.randomUUID === "function") return c.randomUUID();
  // Pages served over plain http on a non-local address have no randomUUID: a version-4 UUID by hand.
  const b = c.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export function newBlock(at: number, text = ""): NoteBlock {
  return { id: randomId(), at, text };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "hh:mm" of a block's creation, local time. */
export function blockTime(at: number): string {
  const d = new Date(at);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function insertBlockAfter(blocks: readonly NoteBlock[], index: number, at: number): NoteBlock[] {
  const next = blocks.slice();
  next.splice(index + 1, 0, newBlock(at));
  return next;
}

export function removeBlock(blocks: readonly NoteBlock[], index: number): NoteBlock[] {
  return blocks.filter((_, i) => i !== index);
}

export function setBlockText(blocks: readonly NoteBlock[], index: number, text: string): NoteBlock[] {
  return blocks.map((b, i) => (i === index ? { ...b, text } : b));
}
