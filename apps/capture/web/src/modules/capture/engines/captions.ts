// The caption stream both engines feed, and the captions state folded from it. The fold is pure:
// one JSON text in, the next state out, so a replayed or malformed message can be checked in a table.

export type Speaker = "you" | "them";
export type CaptionPhase = "live" | "finalizing" | "ended";

export type CaptionMessage =
  | { type: "transcript"; text: string; isFinal: boolean; id?: number; ts?: number; speaker?: Speaker }
  | { type: "translated"; lang: string; text: string; source_ids?: number[] }
  | { type: "stream_ended" }
  | { type: "summary"; lang: string; text: string }
  | { type: "event_end"; reason?: string }
  | { type: "stt_degraded"; speaker?: Speaker }
  | { type: "stt_recovered"; speaker?: Speaker };

export interface SourceLine {
  text: string;
  isFinal: boolean;
  id?: number;
  ts?: number;
  speaker?: Speaker;
}

export type HistoryLine =
  | { kind: "source"; text: string; ts: number; id?: number; speaker?: Speaker }
  | { kind: "translation"; text: string; ts: number; lang: string; sourceIds?: number[] };

export interface DegradedLegs {
  you: boolean;
  them: boolean;
  unattributed: boolean;
}

export interface CaptionsState {
  source: SourceLine;
  translations: Readonly<Record<string, string>>;
  history: readonly HistoryLine[];
  summaries: readonly { lang: string; text: string }[];
  finalsCount: number;
  translationFrames: number;
  phase: CaptionPhase;
  endReason: string | null;
  sttDegraded: boolean;
  sttDegradedLegs: DegradedLegs;
  sttDegradedEpisodes: number;
  orphanInterimDrops: number;
}

export const HISTORY_LIMIT = 500;

export const INITIAL_CAPTIONS: CaptionsState = Object.freeze({
  source: { text: "", isFinal: false },
  translations: {},
  history: [],
  summaries: [],
  finalsCount: 0,
  translationFrames: 0,
  phase: "live",
  endReason: null,
  sttDegraded: false,
  sttDegradedLegs: { you: false, them: false, unattributed: false },
  sttDegradedEpisodes: 0,
  orphanInterimDrops: 0,
}) as CaptionsState;

/** The state plus what the fold remembers to spot replays; reset together with the state. */
export interface CaptionFold {
  state: CaptionsState;
  seenIds: ReadonlySet<number>;
  lastFinal: string | null;
  lastTranslation: Readonly<Record<string, string>>;
}

export function freshFold(): CaptionFold {
  return { state: INITIAL_CAPTIONS, seenIds: new Set(), lastFinal: null, lastTranslation: {} };
}

export interface FoldOptions {
  translationsShown: boolean;
  now: () => number;
}

function speakerOf(v: unknown): Speaker | undefined {
  return v === "you" || v === "them" ? v : undefined;
}

function appendHistory(history: readonly HistoryLine[], line: HistoryLine): HistoryLine[] {
  const next = history.length >= HISTORY_LIMIT ? history.slice(history.length - HISTORY_LIMIT + 1) : history.slice();
  next.push(line);
  return next;
}

/** Folds one message (a JSON text) into the fold; answers the same object when nothing changed. */
export function foldCaption(fold: CaptionFold, data: unknown, options: FoldOptions): CaptionFold {
  if (typeof data !== "string") return fold;
  let msg: unknown;
  try {
    msg = JSON.parse(data);
  } catch {
    return fold;
  }
  if (msg === null || typeof msg !== "object" || Array.isArray(msg)) return fold;
  const m = msg as Record<string, unknown>;
  const s = fold.state;
  switch (m.type) {
    case "transcript": {
      const text = typeof m.text === "string" ? m.text : "";
      const trimmed = text.trim();
      const isFinal = m.isFinal === true;
      const id = typeof m.id === "number" && Number.isFinite(m.id) ? m.id : undefined;
      const ts = typeof m.ts === "number" && Number.isFinite(m.ts) ? m.ts : undefined;
      const speaker = speakerOf(m.speaker);
      const source: SourceLine = { text, isFinal };
      if (id !== undefined) source.id = id;
      if (ts !== undefined) source.ts = ts;
      if (speaker !== undefined) source.speaker = speaker;
      let next: CaptionFold = { ...fold, state: { ...s, source } };
      const prev = s.source;
      if (!prev.isFinal && !isFinal && prev.speaker === speaker && trimmed.length < prev.text.trim().length / 2) {
        next.state.orphanInterimDrops = s.orphanInterimDrops + 1;
      }
      if (isFinal) {
        const isNew = id !== undefined ? !fold.seenIds.has(id) : trimmed !== "" && trimmed !== fold.lastFinal;
        if (isNew && trimmed !== "") {
          const seenIds = id !== undefined ? new Set(fold.seenIds).add(id) : fold.seenIds;
          const line: HistoryLine = { kind: "source", text, ts: ts ?? options.now() };
          if (id !== undefined) line.id = id;
          if (speaker !== undefined) line.speaker = speaker;
          next = {
            ...next,
            seenIds,
            lastFinal: trimmed,
            state: { ...next.state, history: appendHistory(s.history, line), finalsCount: s.finalsCount + 1 },
          };
        }
      }
      return next;
    }
    case "translated": {
      const counted: CaptionFold = { ...fold, state: { ...s, translationFrames: s.translationFrames + 1 } };
      if (!options.translationsShown || typeof m.lang !== "string" || typeof m.text !== "string") return counted;
      const lang = m.lang;
      const trimmed = m.text.trim();
      if (trimmed === "" || fold.lastTranslation[lang] === trimmed) return counted;
      const ids = Array.isArray(m.source_ids) ? m.source_ids.filter((v): v is number => typeof v === "number") : [];
      const line: HistoryLine = { kind: "translation", text: m.text, ts: options.now(), lang };
      if (ids.length > 0) line.sourceIds = ids;
      return {
        ...counted,
        lastTranslation: { ...fold.lastTranslation, [lang]: trimmed },
        state: {
          ...counted.state,
          translations: { ...s.translations, [lang]: m.text },
          history: appendHistory(s.history, line),
        },
      };
    }
    case "stream_ended":
      return { ...fold, state: { ...s, phase: "finalizing" } };
    case "summary":
      if (typeof m.lang !== "string" || typeof m.text !== "string") return fold;
      return { ...fold, state: { ...s, summaries: [...s.summaries, { lang: m.lang, text: m.text }] } };
    case "event_end":
      return { ...fold, state: { ...s, phase: "ended", endReason: typeof m.reason === "string" ? m.reason : null } };
    case "stt_degraded":
    case "stt_recovered": {
      const value = m.type === "stt_degraded";
      const leg = speakerOf(m.speaker) ?? "unattributed";
      if (s.sttDegradedLegs[leg] === value) return fold;
      const legs = { ...s.sttDegradedLegs, [leg]: value };
      const any = legs.you || legs.them || legs.unattributed;
      return {
        ...fold,
        state: {
          ...s,
          sttDegradedLegs: legs,
          sttDegraded: any,
          sttDegradedEpisodes: s.sttDegradedEpisodes + (any && !s.sttDegraded ? 1 : 0),
        },
      };
    }
    default:
      return fold;
  }
}

// ---- caption sources -------------------------------------------------------------------------

export interface CaptionEvent {
  data: string;
  lastEventId?: string;
}

export type CaptionListener = (event: CaptionEvent) => void;

export interface CaptionSource {
  subscribe(listener: CaptionListener): () => void;
  readonly connected: boolean;
}

/** A live event of the back end's session, already checked by the direct engine. */
export interface LiveEvent {
  leg: Speaker;
  kind: "interim" | "final" | "degraded" | "recovered" | "closed";
  text?: string;
}

export interface SummaryFinal {
  ts: string;
  text: string;
  speaker?: Speaker;
}

/** The page's own caption stream: the direct engine pushes into it, the captions state reads it. */
export interface LocalCaptionBus {
  reset(twoSided: boolean): void;
  push(event: LiveEvent): void;
  streamEnded(): void;
  summary(lang: string, text: string): void;
  eventEnd(): void;
  generation(): number;
  finals(): SummaryFinal[];
  subscribe(listener: CaptionListener): () => void;
}

const two = (n: number) => String(n).padStart(2, "0");

export function localClock(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function createLocalCaptionBus(now: () => number = Date.now): LocalCaptionBus {
  let generation = 0;
  let twoSided = false;
  let nextId = 1;
  let kept: string[] = [];
  let finals: SummaryFinal[] = [];
  const listeners = new Set<CaptionListener>();

  function emit(message: CaptionMessage, keep: boolean) {
    const data = JSON.stringify(message);
    if (keep) kept.push(data);
    for (const l of Array.from(listeners)) {
      try {
        l({ data });
      } catch (error) {
        console.error("[captions] listener threw", error);
      }
    }
  }

  return {
    reset(dual) {
      generation += 1;
      twoSided = dual;
      nextId = 1;
      kept = [];
      finals = [];
    },
    push(event) {
      const speaker = twoSided ? event.leg : undefined;
      switch (event.kind) {
        case "interim":
          emit({ type: "transcript", text: event.text ?? "", isFinal: false, ...(speaker ? { speaker } : {}) }, false);
          return;
        case "final": {
          const text = event.text ?? "";
          const trimmed = text.trim();
          if (trimmed === "") return;
          const ts = now();
          emit({ type: "transcript", text, isFinal: true, id: nextId++, ts, ...(speaker ? { speaker } : {}) }, true);
          finals.push({ ts: localClock(ts), text: trimmed, ...(speaker ? { speaker } : {}) });
          return;
        }
        case "degraded":
          emit({ type: "stt_degraded", speaker: event.leg }, true);
          return;
        case "recovered":
          emit({ type: "stt_recovered", speaker: event.leg }, true);
          return;
        case "closed":
          return;
      }
    },
    streamEnded: () => emit({ type: "stream_ended" }, true),
    summary: (lang, text) => emit({ type: "summary", lang, text }, true),
    eventEnd: () => emit({ type: "event_end" }, true),
    generation: () => generation,
    finals: () => finals.map((f) => ({ ...f })),
    subscribe(listener) {
      for (const data of kept.slice()) listener({ data });
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** The local bus as the session's caption source: it passes messages on only while enabled. */
export function localCaptionSource(bus: LocalCaptionBus, enabled: boolean): CaptionSource {
  return {
    connected: enabled,
    subscribe(listener) {
      if (!enabled) return () => undefined;
      return bus.subscribe(listener);
    },
  };
}
