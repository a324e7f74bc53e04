// Pure rules of the Meetings module: failures as the views see them, request parameters, the texts
// built from rows and passages, and snippet marks split into runs without any HTML parsing.
import type { Translate } from "../../platform/i18n/translator";

export interface IndexError {
  code: number;
  message: string;
  reason?: "missing" | "denied" | "other";
  file?: string;
}

export interface MeetingRow {
  id: string;
  title: string;
  date: number;
  length_s: number | null;
  people: string[];
  photos: number;
  screenshots: number;
  kind: "live" | "upload" | "link";
  ended: boolean;
}

export interface Passage {
  passage: number | string;
  source: "title" | "transcript" | "notes" | "translation" | "summary" | "visual";
  file: string;
  lang?: string | null;
  at?: string | null;
  line_start: number;
  line_end: number;
  fp: string;
  snippet: string;
  photo?: string | null;
  visual_kind?: "photo" | "screenshot" | null;
}

export interface SearchAnswer {
  hits: { meeting: MeetingRow; passages: Passage[]; more: number }[];
  near: { meeting: MeetingRow; passage: Passage }[];
  meeting_count: number;
}

export interface ListAnswer {
  meetings: MeetingRow[];
  total: number;
}

export interface JumpTarget {
  file: string;
  line_start: number;
  line_end: number;
  fp: string;
}

export type LengthChoice = "any" | "short" | "medium" | "long";
export type KindChoice = "any" | "live" | "upload" | "link";

export interface Filters {
  from: string;
  to: string;
  length: LengthChoice;
  person: string;
  photos: boolean;
  screenshots: boolean;
  kind: KindChoice;
}

export const DEFAULT_FILTERS: Filters = {
  from: "",
  to: "",
  length: "any",
  person: "",
  photos: false,
  screenshots: false,
  kind: "any",
};

export type ListSort = "date" | "length" | "images";
export type Order = "desc" | "asc";
export type SearchSort = "relevance" | "date";

export const LIST_LIMIT = 500;
export const TYPING_DELAY_MS = 250;
/** The index refuses a longer question; the box stops taking characters there. */
export const MAX_QUERY_LENGTH = 256;
export const RESCAN_EVERY_MS = 15_000;
/** While a scan runs, the list is read again at most this often: a list read per indexed meeting
 * kept the index's reader busy beside the writer and slowed the scan itself. */
export const PROGRESS_LIST_EVERY_MS = 1_000;

const INTERNAL: IndexError = { code: -32603, message: "internal" };

/** Every failure of an index command as one shape; anything malformed is an internal failure. */
export function normaliseError(failure: unknown): IndexError {
  if (typeof failure !== "object" || failure === null || Array.isArray(failure)) return { ...INTERNAL };
  const f = failure as Record<string, unknown>;
  if (typeof f.code !== "number" || !Number.isFinite(f.code)) return { ...INTERNAL };
  if (typeof f.message !== "string" || f.message === "") return { ...INTERNAL };
  const out: IndexError = { code: f.code, message: f.message };
  const data = typeof f.data === "object" && f.data !== null ? (f.data as Record<string, unknown>) : undefined;
  const reason = data?.reason;
  if (reason === "missing" || reason === "denied" || reason === "other") out.reason = reason;
  const file = data?.file;
  if (f.message === "delete_failed" && typeof file === "string" && file !== "" && !/[/\\]/.test(file)) out.file = file;
  return out;
}

/** A progress payload with whole numbers 0 ≤ done ≤ total, or undefined. */
export function readProgress(payload: unknown): { done: number; total: number } | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const { done, total } = payload as Record<string, unknown>;
  if (!Number.isInteger(done) || !Number.isInteger(total)) return undefined;
  if ((done as number) < 0 || (done as number) > (total as number)) return undefined;
  return { done: done as number, total: total as number };
}

/** Local midnight at the start of a written day (year-month-day), or undefined for no real day. */
export function dayStart(text: string, addDays = 0): number | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return undefined;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const day = new Date(y, mo - 1, d);
  if (day.getFullYear() !== y || day.getMonth() !== mo - 1 || day.getDate() !== d) return undefined;
  return new Date(y, mo - 1, d + addDays).getTime();
}

export function filtersToParams(f: Filters): Record<string, unknown> | undefined {
  const out: Record<string, unknown> = {};
  const from = dayStart(f.from);
  if (from !== undefined) out.from = from;
  const to = dayStart(f.to, 1);
  if (to !== undefined) out.to = to;
  if (f.length === "short") out.max_length = 899;
  if (f.length === "medium") {
    out.min_length = 900;
    out.max_length = 3599;
  }
  if (f.length === "long") out.min_length = 3600;
  // Sent as typed (only trimmed): the index folds case and accents itself.
  const person = f.person.trim();
  if (person !== "") out.person = person;
  if (f.photos) out.has_photos = true;
  if (f.screenshots) out.has_screenshots = true;
  if (f.kind !== "any") out.kind = f.kind;
  return Object.keys(out).length > 0 ? out : undefined;
}

export function listParams(f: Filters, sort: ListSort, order: Order): Record<string, unknown> {
  const out: Record<string, unknown> = { limit: LIST_LIMIT };
  if (sort !== "date") out.sort = sort;
  if (order !== "desc") out.order = order;
  const filters = filtersToParams(f);
  if (filters) out.filters = filters;
  return out;
}

export function searchParams(query: string, f: Filters, sort: SearchSort): Record<string, unknown> {
  const out: Record<string, unknown> = { q: query.trim() };
  if (sort === "date") out.sort = "date";
  const filters = filtersToParams(f);
  if (filters) out.filters = filters;
  return out;
}

export function lengthText(t: Translate, seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "—";
  const minutes = Math.round(seconds / 60);
  if (minutes === 0) return t("meetings.length.underMinute");
  if (minutes < 60) return t("meetings.length.minutes", { n: minutes });
  const h = Math.floor(minutes / 60);
  const m = minutes - h * 60;
  return m === 0 ? t("meetings.length.hours", { h }) : t("meetings.length.hoursMinutes", { h, m });
}

/** The date formatter of a locale. Making one costs far more than formatting with it, so a view
 * makes it once per locale rather than once per row. */
export function dateFormat(tag: string): (ms: number) => string {
  const format = new Intl.DateTimeFormat(tag, {
    day: "numeric",
    month: "short",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
  return (ms) => format.format(new Date(ms));
}

export function dateText(tag: string, ms: number): string {
  return dateFormat(tag)(ms);
}

export function sizeText(tag: string, bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return "—";
  const units = ["byte", "kilobyte", "megabyte", "gigabyte"];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return new Intl.NumberFormat(tag, {
    style: "unit",
    unit: units[unit],
    unitDisplay: "short",
    maximumFractionDigits: 1,
  }).format(value);
}

export function languageName(tag: string, code: string): string {
  try {
    const name = new Intl.DisplayNames([tag], { type: "language", fallback: "none" }).of(code);
    return name ?? code;
  } catch {
    return code;
  }
}

export interface Run {
  text: string;
  marked: boolean;
}

const BEGIN = "\u0002";
const END = "\u0003";

/** Splits a snippet at its match marks; a stray mark (an end outside, a begin inside) is dropped. */
export function snippetRuns(snippet: string): Run[] {
  const runs: Run[] = [];
  let marked = false;
  let text = "";
  const flush = () => {
    if (text === "") return;
    const last = runs[runs.length - 1];
    if (last && last.marked === marked) last.text += text;
    else runs.push({ text, marked });
    text = "";
  };
  for (const ch of snippet) {
    if (ch === BEGIN || ch === END) {
      const toggles = (ch === BEGIN && !marked) || (ch === END && marked);
      if (toggles) {
        flush();
        marked = !marked;
      }
      continue;
    }
    text += ch;
  }
  flush();
  return runs;
}

export function targetOf(p: Passage): JumpTarget | undefined {
  if (!p.file) return undefined;
  return { file: p.file, line_start: p.line_start, line_end: p.line_end, fp: p.fp };
}

function linesText(t: Translate, p: Passage): string {
  return p.line_start === p.line_end
    ? t("meetings.hit.line", { n: p.line_start })
    : t("meetings.hit.lines", { from: p.line_start, to: p.line_end });
}

function withLang(label: string, tag: string, lang: string | null | undefined): string {
  return lang ? `${label} · ${languageName(tag, lang)}` : label;
}

const joinParts = (parts: (string | null | undefined)[]) => parts.filter((x) => x).join(", ");

/** Where a passage lies, in the user's words. */
export function passagePlace(t: Translate, tag: string, p: Passage): string {
  switch (p.source) {
    case "title":
      return t("meetings.file.title");
    case "transcript":
      return joinParts([t("meetings.file.transcript"), p.at, linesText(t, p)]);
    case "notes":
      return joinParts([t("meetings.file.notes"), p.at, linesText(t, p)]);
    case "translation":
      return joinParts([withLang(t("meetings.file.translation"), tag, p.lang), p.at, linesText(t, p)]);
    case "summary":
      return withLang(t("meetings.file.summary"), tag, p.lang);
    case "visual":
      if (p.photo) {
        const label = p.visual_kind === "screenshot" ? t("meetings.file.screenshot") : t("meetings.file.photo");
        return `${label} ${p.photo}`;
      }
      return joinParts([t("meetings.file.images"), linesText(t, p)]);
  }
  return "";
}

export function sectionTitle(t: Translate, tag: string, source: string, lang?: string | null): string {
  switch (source) {
    case "summary":
      return withLang(t("meetings.file.summary"), tag, lang);
    case "transcript":
      return t("meetings.file.transcript");
    case "notes":
      return t("meetings.file.notes");
    case "visual":
      return t("meetings.file.images");
    case "translation":
      return withLang(t("meetings.file.translation"), tag, lang);
  }
  return source;
}

const SOURCE_ORDER = ["summary", "transcript", "notes", "visual", "translation"];

export function orderFiles<F extends { name: string; source: string }>(files: F[]): F[] {
  const rank = (s: string) => {
    const i = SOURCE_ORDER.indexOf(s);
    return i < 0 ? SOURCE_ORDER.length : i;
  };
  return [...files].sort((a, b) => rank(a.source) - rank(b.source) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export function isPlainId(id: unknown): id is string {
  return typeof id === "string" && id !== "" && id !== "." && id !== ".." && !/[/\\]/.test(id);
}

export function isPictureName(name: string): boolean {
  return /^photo_\d+\.(jpg|png)$/.test(name);
}

/** A file name that names a picture: it gets a preview box (which reads only names the rule above allows). */
export function isImageFileName(name: string): boolean {
  return /\.(jpe?g|png|gif|webp|bmp|heic|heif|tiff?)$/i.test(name);
}

export interface ImageLine {
  time?: string;
  name?: string;
  lead: string;
  text: string[];
  look?: string;
}

/** One line of a meeting's image file: "[hh:mm:ss] name: lead ¶ text ¶ … ¶ look". */
export function parseImageLine(line: string): ImageLine {
  let rest = line;
  let time: string | undefined;
  let name: string | undefined;
  const m = /^\[(\d{2}:\d{2}:\d{2})\] ([^\s:]+):(?: |$)/.exec(line);
  if (m) {
    time = m[1];
    name = m[2];
    rest = line.slice(m[0].length);
  }
  const pieces = rest.split(" ¶ ");
  const out: ImageLine = { time, name, lead: pieces[0], text: [] };
  if (pieces.length === 2) out.text = [pieces[1]];
  else if (pieces.length >= 3) {
    out.text = pieces.slice(1, -1);
    out.look = pieces[pieces.length - 1];
  }
  return out;
}

/** The meeting's folder as the system writes it, or undefined for an id that is no plain name. */
export function meetingFolderPath(documents: string, id: string): string | undefined {
  if (!isPlainId(id)) return undefined;
  const sep = documents.includes("\\") ? "\\" : "/";
  const base = documents.replace(/[\\/]+$/, "");
  return [base, "Zonte", "events", id].join(sep);
}
