// Note blocks as the editor keeps them: each with its creation time and its text.
export interface NoteBlock {
  at: number;
  text: string;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "hh:mm" of a block's creation, local time. */
export function blockTime(at: number): string {
  const d = new Date(at);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function insertBlockAfter(blocks: readonly NoteBlock[], index: number, at: number): NoteBlock[] {
  const next = blocks.slice();
  next.splice(index + 1, 0, { at, text: "" });
  return next;
}

export function removeBlock(blocks: readonly NoteBlock[], index: number): NoteBlock[] {
  return blocks.filter((_, i) => i !== index);
}

export function setBlockText(blocks: readonly NoteBlock[], index: number, text: string): NoteBlock[] {
  return blocks.map((b, i) => (i === index ? { ...b, text } : b));
}
