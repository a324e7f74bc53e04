// The text of a meeting folder's files: stamped lines, the transcript header, the notes text and
// its reading back, and "meeting.json". Pure, so golden texts can pin every format.
import type { Speaker } from "../engines/captions";

const two = (n: number) => String(n).padStart(2, "0");

/** "[hh:mm:ss] " + optional "YOU: "/"THEM: " + the trimmed text + "\n", local time. */
export function stampedLine(text: string, time: Date, side?: Speaker | null): string {
  const stamp = `[${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}] `;
  const tag = side === "you" || side === "them" ? `${side.toUpperCase()}: ` : "";
  return `${stamp}${tag}${text.trim()}\n`;
}

/** A translation line: "[src 1,2] " before the text when the translation names its sources. */
export function translatedLine(text: string, sourceIds: readonly number[] | undefined, time: Date): string {
  const src = sourceIds && sourceIds.length > 0 ? `[src ${sourceIds.join(",")}] ` : "";
  return stampedLine(src + text.trim(), time);
}

export interface HeaderFields {
  name: string;
  participants: string;
  topic: string;
  references: string;
}

/** The lines before the first caption, or "" when every field is blank. */
/**
 * A summary file's text: the summary as received, ended by a line feed when it has none. The
 * index reads text files only up to their last line feed (a line still being appended is never
 * read half), so a summary without one would never be found.
 */
export function summaryFileText(text: string): string {
  return text === "" || text.endsWith("\n") ? text : text + "\n";
}

export function transcriptHeader(f: HeaderFields): string {
  const refs = f.references.trim().replace(/\s*(?:\r\n|\r|\n)\s*/g, ", ");
  const lines: string[] = [];
  const add = (prefix: string, value: string) => {
    if (value !== "") lines.push(prefix + value);
  };
  add("# Meeting: ", f.name.trim());
  add("# Participants: ", f.participants.trim());
  add("# Topic: ", f.topic.trim());
  add("# References: ", refs);
  return lines.length === 0 ? "" : `${lines.join("\n")}\n${"-".repeat(40)}\n`;
}

export interface NoteLike {
  at: number;
  text: string;
}

/** One stamped line per note block that is not blank, in order, at the block's creation time. */
export function notesText(blocks: readonly NoteLike[]): string {
  return blocks
    .filter((b) => b.text.trim() !== "")
    .map((b) => stampedLine(b.text, new Date(b.at)))
    .join("");
}

const STAMP = /^\[(\d{2}):(\d{2}):(\d{2})\] (.*)$/;

/** Reads a notes text back into blocks on the given day; lines before the first stamp are dropped. */
export function readNotesText(text: string, day: Date): NoteLike[] {
  const lines = text.split("\n");
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  const blocks: NoteLike[] = [];
  for (const line of lines) {
    const m = STAMP.exec(line);
    if (m) {
      const at = new Date(day.getFullYear(), day.getMonth(), day.getDate(), +m[1], +m[2], +m[3]).getTime();
      blocks.push({ at, text: m[4] });
    } else if (blocks.length > 0) {
      blocks[blocks.length - 1].text += "\n" + line;
    }
  }
  return blocks;
}

export interface VisualEntry {
  file: string;
  takenAt: string;
  source: string;
  status: "pending" | "described" | "failed";
  kind?: string;
  failure?: string;
  model?: string;
}

/** What the page knows of a meeting; the serialisation leaves out every field without a value. */
export interface MeetingMetadata {
  name?: string;
  participants?: string;
  topic?: string;
  references?: string;
  startedAt?: string;
  dual?: boolean;
  yourLang?: string;
  theirLang?: string;
  endedAt?: string;
  durationSeconds?: number;
  micMutedSeconds?: number;
  eventId?: string;
  micDevice?: string;
  appVersion?: string;
  source?: string;
  visuals?: readonly VisualEntry[];
  calendarEvent?: unknown;
  recordedBy?: string;
}

const TEXT_KEYS = new Set(["name", "participants", "topic", "references", "startedAt", "yourLang", "theirLang", "endedAt", "eventId", "micDevice", "appVersion", "source", "recordedBy"]);
const KEY_ORDER: (keyof MeetingMetadata)[] = [
  "name", "participants", "topic", "references", "startedAt", "dual", "yourLang", "theirLang", "endedAt",
  "durationSeconds", "micMutedSeconds", "eventId", "micDevice", "appVersion", "source", "visuals",
  "calendarEvent", "recordedBy",
];

function visualEntry(v: VisualEntry): Record<string, unknown> {
  const out: Record<string, unknown> = { file: v.file, takenAt: v.takenAt, source: v.source, status: v.status };
  if (v.kind) out.kind = v.kind;
  if (v.failure) out.failure = v.failure;
  if (v.model) out.model = v.model;
  return out;
}

/** "meeting.json": schema 2, keys in their fixed order, two-space indent, one trailing line feed. */
export function metadataText(m: MeetingMetadata): string {
  const out: Record<string, unknown> = { schemaVersion: 2 };
  for (const key of KEY_ORDER) {
    const value = m[key];
    if (value === undefined || value === null) continue;
    if (TEXT_KEYS.has(key)) {
      const t = typeof value === "string" ? value.trim() : "";
      if (t !== "") out[key] = t;
    } else if (key === "dual") {
      if (typeof value === "boolean") out[key] = value;
    } else if (key === "durationSeconds" || key === "micMutedSeconds") {
      if (typeof value === "number" && Number.isFinite(value)) out[key] = Math.round(value);
    } else if (key === "visuals") {
      const list = value as readonly VisualEntry[];
      if (list.length > 0) out[key] = list.map(visualEntry);
    } else {
      out[key] = value;
    }
  }
  return JSON.stringify(out, null, 2) + "\n";
}
