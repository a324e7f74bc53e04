// The images of a meeting as plain values: their file names, the texts every view shows for them,
// the lines of "visual.txt" and the hosted account's photo limits.
import type { MessageKey, Translate } from "../../../platform/i18n/translator";
import type { HistoryLine } from "../engines/captions";
import type { VisualEntry as MetadataVisual } from "../folder/meetingFiles";
import { LANGUAGES } from "../session/prefs";

export type ImageSource = "camera" | "screen" | "paste" | "file";
export type ImageKind = "screenshot";

export type PhotoLimit =
  | { kind: "photos" }
  | { kind: "credits"; limit: number }
  | { kind: "hour"; minutes: number }
  | { kind: "meeting" };

export interface VisualEntry {
  id: string;
  file: string;
  takenAt: number;
  source: ImageSource;
  kind?: ImageKind;
  status: "pending" | "described" | "failed";
  text?: string;
  model?: string;
  failure?: "unavailable" | "failed";
  photoLimit?: PhotoLimit;
}

/** The accepted image types and their file extensions; nothing else is taken. */
export const IMAGE_TYPES: Readonly<Record<string, string>> = { "image/jpeg": "jpg", "image/png": "png" };

export function isAcceptedType(mime: string): boolean {
  return Object.hasOwn(IMAGE_TYPES, mime);
}

/** "photo_" + the number padded to two digits + the type's extension. */
export function photoFileName(n: number, mime: string): string {
  return `photo_${String(n).padStart(2, "0")}.${IMAGE_TYPES[mime]}`;
}

/**
 * A description as kept: a screenshot's lines trimmed with empty ones dropped; any other text made
 * one line (line breaks and the blanks around them become one space) and trimmed.
 */
export function normaliseDescription(text: string, kind?: ImageKind): string {
  if (kind === "screenshot")
    return text
      .split(/\r\n|\r|\n/)
      .map((l) => l.trim())
      .filter((l) => l !== "")
      .join("\n");
  return text.replace(/\s*(?:\r\n|\r|\n)+\s*/g, " ").trim();
}

const isInt = (v: unknown, lo: number, hi: number): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= lo && v <= hi;

/** A photo limit as carried by an error; anything of another shape is none. */
export function validPhotoLimit(v: unknown): PhotoLimit | undefined {
  if (v === null || typeof v !== "object") return undefined;
  const o = v as Record<string, unknown>;
  if (o.kind === "photos") return { kind: "photos" };
  if (o.kind === "meeting") return { kind: "meeting" };
  if (o.kind === "credits" && isInt(o.limit, 0, 100_000)) return { kind: "credits", limit: o.limit };
  if (o.kind === "hour" && isInt(o.minutes, 0, Number.MAX_SAFE_INTEGER)) return { kind: "hour", minutes: o.minutes };
  return undefined;
}

export interface EntryText {
  key?: MessageKey;
  params?: Record<string, string | number>;
  /** The entry's own text, when it is not a message of the table. */
  text?: string;
  muted: boolean;
}

/** What the views need of an image to show its text: a main-page entry, or one the panel received. */
export interface EntryTextFacts {
  status: string;
  kind?: string;
  text?: string;
  failure?: string;
  /** Checked again here: the panel gets it off the wire. */
  photoLimit?: unknown;
}

/**
 * What a view shows for an entry, the main page's and the side panel's alike; `allLines` keeps
 * every line of a screenshot's description.
 */
export function entryText(e: EntryTextFacts, allLines = false): EntryText {
  if (e.status === "described") {
    const text = e.text ?? "";
    return { text: e.kind === "screenshot" && !allLines ? text.split("\n")[0] : text, muted: false };
  }
  if (e.status === "pending") return { key: e.kind === "screenshot" ? "capture.visual.reading" : "capture.visual.pending", muted: true };
  if (e.failure === "unavailable") return { key: "capture.visual.unavailable", muted: true };
  const limit = validPhotoLimit(e.photoLimit);
  if (limit?.kind === "photos") return { key: "capture.visual.photosUsed", muted: true };
  if (limit?.kind === "credits") return { key: "capture.visual.creditsLimit", muted: true };
  if (limit?.kind === "meeting") return { key: "capture.visual.meetingUsed", muted: true };
  if (limit?.kind === "hour")
    return limit.minutes === 1
      ? { key: "capture.visual.hourUsedOne", muted: true }
      : { key: "capture.visual.hourUsed", params: { minutes: limit.minutes }, muted: true };
  return { key: "capture.visual.failed", muted: true };
}

/** The text itself, or its message in the page's language. */
export function shownText(t: Translate, e: EntryText): string {
  return e.text !== undefined ? e.text : t(e.key!, e.params);
}

const two = (n: number) => String(n).padStart(2, "0");

export function clockHms(t: number): string {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function clockHm(t: number): string {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

function fileLineText(e: VisualEntry): string {
  if (e.status === "described") {
    const text = e.text ?? "";
    return e.kind === "screenshot" ? text.split("\n").join(" ¶ ") : text.replace(/\s*(?:\r\n|\r|\n)+\s*/g, " ").trim();
  }
  if (e.status === "pending") return "(description pending)";
  const limit = e.photoLimit;
  if (limit && e.failure !== "unavailable")
    return limit.kind === "photos" || limit.kind === "credits" ? "(not added — no credits left)" : "(not added — photo limit reached)";
  return `(no description — ${e.failure ?? "failed"})`;
}

/** An image as "meeting.json" lists it: no description text, the time of adding as ISO text. */
export function metadataVisual(e: VisualEntry): MetadataVisual {
  return {
    file: e.file,
    takenAt: new Date(e.takenAt).toISOString(),
    source: e.source,
    status: e.status,
    ...(e.kind ? { kind: e.kind } : {}),
    ...(e.failure ? { failure: e.failure } : {}),
    ...(e.model ? { model: e.model } : {}),
  };
}

/** "visual.txt": one line per entry, "[HH:MM:SS] file: text". */
export function visualText(entries: readonly VisualEntry[]): string {
  return entries.map((e) => `[${clockHms(e.takenAt)}] ${`${e.file}: ${fileLineText(e)}`.trim()}\n`).join("");
}

/** The user's language as a two- or three-letter code, "en" when it is not one. */
export function describeLang(setting: string): string {
  const code = setting.split("-")[0].toLowerCase();
  return /^[a-z]{2,3}$/.test(code) ? code : "en";
}

/** The English name of the language, "English" for a code outside the list. */
export function describeLangName(setting: string): string {
  const code = describeLang(setting);
  return LANGUAGES.find((l) => l.code === code)?.name ?? "English";
}

/** The last 20 spoken lines, "SPEAKER: text" each, at most 500 code points, oldest first. */
export function transcriptTail(history: readonly HistoryLine[]): string[] {
  const lines: string[] = [];
  for (const h of history) {
    if (h.kind !== "source") continue;
    const text = h.text.trim();
    if (text === "") continue;
    const line = (h.speaker ? `${h.speaker.toUpperCase()}: ` : "") + text;
    lines.push(Array.from(line).slice(0, 500).join(""));
  }
  return lines.slice(-20);
}

/** Standard base64, built in slices so a large image never makes one huge argument list. */
export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 32_768) binary += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  return btoa(binary);
}
