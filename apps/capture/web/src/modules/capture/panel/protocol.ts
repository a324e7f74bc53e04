// The messages between the main page and the side panel, and the pure rules both sides share:
// the snapshot's shape and phase, the image wire form and its checks, and the report's checks.
import type { EngineState, LegStatus } from "../engines/engine";
import type { CaptionPhase, DegradedLegs, HistoryLine, SourceLine } from "../engines/captions";
import type { NoteBlock } from "../folder/notes";

export const EV_SNAPSHOT = "panel:snapshot";
export const EV_VISUAL_ACK = "panel:visual-ack";
export const EV_READY = "panel:ready";
export const EV_STOP = "panel:stop";
export const EV_CAMERA = "panel:camera";
export const EV_SCREENSHOT = "panel:screenshot";
export const EV_OPEN_IMAGES = "panel:open-images";
export const EV_NOTE = "panel:note";
export const EV_VISUAL = "panel:visual";
export const EV_VISUAL_REPORT = "panel:visual-report";
export const EV_SHOW_MAIN = "panel:show-main";
export const EV_MOVE_DISPLAY = "panel:move-display";
export const EV_KEYBOARD = "panel:keyboard";

export const MAIN_LABEL = "main";
export const PANEL_LABEL = "panel";

export const THROTTLE_MS = 250;
export const HEARTBEAT_MS = 5_000;
export const STALE_AFTER_MS = 10_000;
export const ACK_WAIT_MS = 10_000;
export const LATE_KEPT = 16;
/** 64 MiB, and the length of its base64 text. */
export const MAX_IMAGE_BYTES = 67_108_864;
export const MAX_WIRE_CHARS = 89_478_488;
export const BASE64_SLICE = 32_768;
/**
 * The base64 text travels in events of at most this many characters: one event of a large image
 * held the program's event path (and both pages) for many seconds, slices keep each hold short.
 */
export const WIRE_PART_CHARS = 1_048_576;
/** Images being put together from their parts at once; an older unfinished one is dropped. */
export const ASSEMBLING_MAX = 4;

export const TAIL_LIMIT = 60;
export const NOTES_LIMIT = 100;
export const VISUALS_LIMIT = 3;

export type PanelPhase = "starting" | "live" | "reconnecting" | "interrupted" | "finalizing" | "ended" | "idle";

export interface PanelVisual {
  id: string;
  file: string;
  at: string;
  source: string;
  status: string;
  text?: string;
  failure?: string;
  photoLimit?: unknown;
  kind?: string;
}

export type PanelLineKind = "source" | "translation";

export interface PanelTailEntry {
  kind: PanelLineKind;
  text: string;
  ts: number;
  lang?: string;
  speaker?: string;
}

export interface PanelSnapshotBody {
  v: 1;
  origin: string;
  phase: PanelPhase;
  legStatus: LegStatus;
  degradedLegs: DegradedLegs;
  micMuted: boolean;
  dual: boolean;
  startedAt: string | null;
  name: string;
  eventId: string | null;
  interim: { text: string; speaker: string | null } | null;
  tail: PanelTailEntry[];
  notes: { id: string; at: string; text: string }[];
  visuals: PanelVisual[];
  visualsTotal: number;
  imagesOpen: boolean;
  assistEnabled: boolean;
  assists: never[];
  screenshotsRead: true;
}

export interface PanelSnapshot extends PanelSnapshotBody {
  seq: number;
  sentAt: number;
}

export interface SnapshotInputs {
  state: EngineState;
  hasBeenLive: boolean;
  captionsPhase: CaptionPhase;
  legStatus: LegStatus;
  degradedLegs: DegradedLegs;
  micMuted: boolean;
  dual: boolean;
  startedAt: number | null;
  typedName: string;
  sessionName: string;
  eventId: string | null;
  source: SourceLine;
  history: readonly HistoryLine[];
  notes: readonly NoteBlock[];
  visuals: readonly PanelVisual[];
  assistEnabled: boolean;
}

export function panelPhase(state: EngineState, hasBeenLive: boolean, captionsPhase: CaptionPhase): PanelPhase {
  if (state !== "disconnected") {
    if (state === "connecting" || !hasBeenLive) return "starting";
    // A stop in progress is the meeting winding down.
    if (state === "stopping") return "finalizing";
    return state;
  }
  if (captionsPhase === "finalizing" || captionsPhase === "ended") return captionsPhase;
  return "idle";
}

export function imagesOpen(state: EngineState, hasBeenLive: boolean, captionsPhase: CaptionPhase): boolean {
  return state !== "disconnected" && hasBeenLive && captionsPhase !== "ended";
}

export function buildSnapshot(origin: string, i: SnapshotInputs): PanelSnapshotBody {
  const interimText = i.source.text.trim();
  const tail = i.history.slice(-TAIL_LIMIT).map((h): PanelTailEntry => {
    const e: PanelTailEntry = { kind: h.kind, text: h.text, ts: h.ts };
    if (h.kind === "translation" && h.lang) e.lang = h.lang;
    if (h.kind === "source" && h.speaker) e.speaker = h.speaker;
    return e;
  });
  const firstNote = Math.max(0, i.notes.length - NOTES_LIMIT);
  const typed = i.typedName.trim();
  return {
    v: 1,
    origin,
    phase: panelPhase(i.state, i.hasBeenLive, i.captionsPhase),
    legStatus: { you: i.legStatus.you, them: i.legStatus.them },
    degradedLegs: { ...i.degradedLegs },
    micMuted: i.micMuted,
    dual: i.dual,
    startedAt: i.startedAt === null ? null : new Date(i.startedAt).toISOString(),
    name: typed === "" ? i.sessionName : typed,
    eventId: i.eventId,
    interim: !i.source.isFinal && interimText !== "" ? { text: i.source.text, speaker: i.source.speaker ?? null } : null,
    tail,
    notes: i.notes.slice(firstNote).map((n) => ({ id: n.id, at: new Date(n.at).toISOString(), text: n.text })),
    visuals: i.visuals.slice(-VISUALS_LIMIT).map((v) => ({ ...v })),
    visualsTotal: i.visuals.length,
    imagesOpen: imagesOpen(i.state, i.hasBeenLive, i.captionsPhase),
    assistEnabled: i.assistEnabled,
    assists: [],
    screenshotsRead: true,
  };
}

/**
 * Keeps the latest snapshot and sends it at most once per throttle wait, and again on every
 * heartbeat while nothing changes.
 */
export class SnapshotSender {
  private latest: PanelSnapshotBody | null = null;
  private throttle: ReturnType<typeof setTimeout> | null = null;
  private heartbeat: ReturnType<typeof setTimeout> | null = null;
  private seq = 0;
  private ended = false;

  constructor(
    private readonly send: (s: PanelSnapshot) => void,
    private readonly now: () => number = Date.now,
  ) {}

  offer(snapshot: PanelSnapshotBody): void {
    if (this.ended) return;
    this.latest = snapshot;
    if (this.throttle !== null) return;
    this.throttle = setTimeout(() => {
      this.throttle = null;
      this.sendLatest();
    }, THROTTLE_MS);
  }

  flush(): void {
    if (this.ended) return;
    if (this.throttle !== null) clearTimeout(this.throttle);
    this.throttle = null;
    this.sendLatest();
  }

  end(): void {
    this.ended = true;
    if (this.throttle !== null) clearTimeout(this.throttle);
    if (this.heartbeat !== null) clearTimeout(this.heartbeat);
    this.throttle = this.heartbeat = null;
  }

  private sendLatest(): void {
    if (this.ended || this.latest === null) return;
    this.seq += 1;
    try {
      this.send({ ...this.latest, seq: this.seq, sentAt: this.now() });
    } catch {
      /* a lost snapshot is followed by the next one */
    }
    if (this.heartbeat !== null) clearTimeout(this.heartbeat);
    this.heartbeat = setTimeout(() => {
      this.heartbeat = null;
      this.sendLatest();
    }, HEARTBEAT_MS);
  }
}

// ---- Images ----

export type ImageSource = "paste" | "file";

export interface WireImage {
  v: 1;
  id: string;
  mime: string;
  source: ImageSource;
  size: number;
  data: string;
  /** When the text travels in slices: this slice's number (from 0) and the number of slices. */
  part?: number;
  parts?: number;
}

/** The events of one image: its base64 text cut into slices of at most `partChars` characters. */
export function wireParts(image: Omit<WireImage, "part" | "parts">, partChars = WIRE_PART_CHARS): WireImage[] {
  const parts = Math.max(1, Math.ceil(image.data.length / partChars));
  return Array.from({ length: parts }, (_, part) => ({
    ...image,
    data: image.data.slice(part * partChars, (part + 1) * partChars),
    part,
    parts,
  }));
}

/**
 * Puts images back together from their slices, in arrival order. A payload without slice numbers
 * is a whole image. Answers the whole payload when complete, null while parts are missing.
 */
export class WireAssembler {
  private readonly open = new Map<string, { parts: number; next: number; data: string[]; chars: number; failed: boolean }>();

  add(payload: unknown): unknown | null {
    if (!isObject(payload) || typeof payload.id !== "string" || payload.parts === undefined) return payload;
    const { id, part, parts, data } = payload;
    const whole: Record<string, unknown> = { ...payload };
    delete whole.part;
    delete whole.parts;
    const valid = typeof part === "number" && typeof parts === "number" && typeof data === "string" && parts >= 1;
    if (valid && part === 0) {
      while (this.open.size >= ASSEMBLING_MAX) this.open.delete(this.open.keys().next().value!);
      this.open.set(id, { parts, next: 0, data: [], chars: 0, failed: false });
    }
    const entry = this.open.get(id);
    // The rest of an image already answered (or never begun) is ignored.
    if (!entry || entry.failed) {
      if (entry && valid && part === entry.parts - 1) this.open.delete(id);
      return null;
    }
    if (!valid || part !== entry.next || parts !== entry.parts) {
      entry.failed = true;
      if (valid && part === entry.parts - 1) this.open.delete(id);
      return { ...whole, data: null };
    }
    entry.data.push(data);
    entry.chars += data.length;
    entry.next += 1;
    if (entry.chars > MAX_WIRE_CHARS) {
      entry.failed = true;
      if (entry.next >= entry.parts) this.open.delete(id);
      return { ...whole, data: "", tooLong: entry.chars };
    }
    if (entry.next < entry.parts) return null;
    this.open.delete(id);
    return { ...whole, data: entry.data.join("") };
  }
}

export type AckReason = "too_large" | "malformed" | "refused";
export type PanelVisualAck = { id: string; ok: true } | { id: string; ok: false; reason: AckReason };

export type RejectReason = "shape" | "too_large" | "corrupt";

export type CheckedImage =
  | { ok: true; id: string; bytes: Uint8Array; mime: string; source: ImageSource; wire: number }
  | { ok: false; reason: RejectReason; id?: string; size?: number; wire?: number };

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * Base64 built slice by slice (each slice a multiple of 3 bytes, so the pieces join into one
 * text), yielding between slice groups so a large image never holds the page for long.
 */
export async function encodeBase64(bytes: Uint8Array, yieldEvery = 8): Promise<string> {
  const parts: string[] = [];
  const slice = BASE64_SLICE - (BASE64_SLICE % 3);
  for (let at = 0, n = 0; at < bytes.length; at += slice, n++) {
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(at, at + slice) as unknown as number[])));
    if (yieldEvery > 0 && n % yieldEvery === yieldEvery - 1) await new Promise((r) => setTimeout(r, 0));
  }
  return parts.join("");
}

const B64_RE = /^[A-Za-z0-9+/]*={0,2}$/;

/** Decodes standard base64; null when the text is not base64. */
export async function decodeBase64(text: string): Promise<Uint8Array | null> {
  if (text.length % 4 !== 0 || !B64_RE.test(text)) return null;
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
  try {
    if (fromBase64) return fromBase64(text);
    const out = new Uint8Array((text.length / 4) * 3 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0));
    // Decoded in slices so no one call holds the page for the whole image.
    const step = BASE64_SLICE * 4;
    let pos = 0;
    for (let at = 0; at < text.length; at += step) {
      const bin = atob(text.slice(at, at + step));
      for (let k = 0; k < bin.length; k++) out[pos++] = bin.charCodeAt(k);
    }
    return out;
  } catch {
    return null;
  }
}

/** Checks a "panel:visual" payload and decodes its image. */
export async function checkWireImage(payload: unknown): Promise<CheckedImage> {
  if (!isObject(payload)) return { ok: false, reason: "shape" };
  const id = typeof payload.id === "string" ? payload.id : undefined;
  const size = typeof payload.size === "number" ? payload.size : undefined;
  const wire = typeof payload.data === "string" ? payload.data.length : undefined;
  const base = { id, size, wire };
  if (
    payload.v !== 1 ||
    id === undefined ||
    size === undefined ||
    wire === undefined ||
    typeof payload.mime !== "string" ||
    (payload.source !== "paste" && payload.source !== "file")
  )
    return { ok: false, reason: "shape", ...base };
  if (size > MAX_IMAGE_BYTES || wire > MAX_WIRE_CHARS || typeof payload.tooLong === "number")
    return { ok: false, reason: "too_large", ...base };
  const bytes = await decodeBase64(payload.data as string);
  if (bytes === null || bytes.length !== size) return { ok: false, reason: "corrupt", ...base };
  return { ok: true, id, bytes, mime: payload.mime, source: payload.source, wire };
}

export function ackReason(reason: RejectReason): AckReason {
  return reason === "too_large" ? "too_large" : "malformed";
}

export const REPORT_OUTCOMES = ["acked", "refused", "no_ack", "acked_late", "emit_failed", "too_large"] as const;
export type ReportOutcome = (typeof REPORT_OUTCOMES)[number];

export interface VisualReport {
  id: string;
  size: number;
  wire: number;
  encodeMs: number;
  emitMs: number;
  outcome: ReportOutcome;
  roundTripMs?: number;
  error?: string;
}

export const ERROR_TEXT_MAX = 200;

/** A report as the main page keeps it, or null when it is not one. */
export function checkReport(payload: unknown): VisualReport | null {
  if (!isObject(payload)) return null;
  const { id, size, wire, encodeMs, emitMs, outcome, roundTripMs, error } = payload;
  if (typeof id !== "string" || !REPORT_OUTCOMES.includes(outcome as ReportOutcome)) return null;
  if (typeof size !== "number" || typeof wire !== "number" || typeof encodeMs !== "number" || typeof emitMs !== "number")
    return null;
  const r: VisualReport = { id, size, wire, encodeMs, emitMs, outcome: outcome as ReportOutcome };
  if (typeof roundTripMs === "number") r.roundTripMs = roundTripMs;
  if (typeof error === "string") r.error = error.slice(0, ERROR_TEXT_MAX);
  return r;
}

/** Sizes in decimal units: "70.0 MB", "12 KB", "999 B". */
export function formatSize(bytes: number): string {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  if (bytes >= 1_000) return `${Math.round(bytes / 1_000)} KB`;
  return `${bytes} B`;
}

export function isPanelSnapshot(p: unknown): p is PanelSnapshot {
  return isObject(p) && p.v === 1;
}
