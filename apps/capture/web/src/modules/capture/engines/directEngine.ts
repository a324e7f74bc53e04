// The direct engine: a meeting on the back end's own live session. It starts the session, sends
// the page's audio as 100 ms parcels, turns "ai:live" events into captions and leg status, and on
// Stop drains, stops the session, asks for the summary and ends the caption stream.
import { invoke, invokeRaw, listen, type Unlisten } from "../../../platform/bridge";
import type { Translate } from "../../../platform/i18n/translator";
import type { LiveEvent, LocalCaptionBus } from "./captions";
import { IDLE_ENGINE_VALUES, type EngineStartRequest, type EngineState, type LegNode, type LegStatus, type MicMute } from "./engine";
import { LANGUAGES } from "../session/prefs";
import { UNMUTED } from "../audio/micMute";
import { LiveAudioSender, type Leg } from "../audio/parcels";
import type { LiveAudio, LiveAudioOptions } from "../audio/liveGraph";

type Trace = (type: string, data: Record<string, unknown>) => void;

export interface DirectValues {
  state: EngineState;
  error: string | null;
  warning: string | null;
  legStatus: LegStatus;
  micMute: MicMute;
  eventId: string | null;
  audioNode: LegNode | null;
  themNode: LegNode | null;
}

export interface DirectEnv {
  bus: LocalCaptionBus;
  trace: Trace;
  t: Translate;
  startAudio(options: LiveAudioOptions): Promise<LiveAudio>;
}

const MIC_ERRORS = new Set(["NotAllowedError", "NotFoundError", "NotReadableError"]);
const KINDS = new Set(["interim", "final", "degraded", "recovered", "closed"]);

export const AUDIO_DRAIN_MS = 500;
/** The back end closes each side up to 1.5 s after the stop; one more turn brings its last lines. */
export const LIVE_STOP_PER_SIDE_MS = 1500;
export const LIVE_STOP_TURN_MS = 500;
export const LATE_FINALS_MS = 100;
export const SUMMARY_LIMIT_MS = 15_000;
export const TAIL_MS = 250;
export const START_CANCEL_STOP_MS = 2000;
/** After the first parcel lost to the backlog, the running total is traced every 5 s of loss. */
const DROP_TRACE_EVERY = 50;

export function liveStopLimitMs(sides: number): number {
  return LIVE_STOP_PER_SIDE_MS * Math.max(1, sides) + LIVE_STOP_TURN_MS;
}

/** The error's name when it is a microphone error, else "other". */
export function startFailureKind(error: unknown): string {
  const name = errorName(error);
  return name !== null && MIC_ERRORS.has(name) ? name : "other";
}

export function errorName(error: unknown): string | null {
  if (error !== null && typeof error === "object" && typeof (error as { name?: unknown }).name === "string") {
    return (error as { name: string }).name;
  }
  return null;
}

export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** A checked "ai:live" payload, or null when it breaks the rules. */
export function readLiveEvent(payload: unknown): LiveEvent | null {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as { leg?: unknown; kind?: unknown; text?: unknown };
  if (p.leg !== "you" && p.leg !== "them") return null;
  if (typeof p.kind !== "string" || !KINDS.has(p.kind)) return null;
  if (p.text !== undefined && typeof p.text !== "string") return null;
  return { leg: p.leg, kind: p.kind as LiveEvent["kind"], ...(typeof p.text === "string" ? { text: p.text } : {}) };
}

/** The English name of a language code's base ("pt-BR" → "pt"); English when unknown. */
export function summaryLanguageName(code: string): string {
  const base = code.split("-")[0].toLowerCase();
  return LANGUAGES.find((l) => l.code === base)?.name ?? "English";
}

type Settled<T> = { kind: "ok"; value: T } | { kind: "error"; error: unknown } | { kind: "timeout" };

export function withLimit<T>(promise: Promise<T>, ms: number): Promise<Settled<T>> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ kind: "timeout" }), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve({ kind: "ok", value });
      },
      (error) => {
        clearTimeout(timer);
        resolve({ kind: "error", error });
      },
    );
  });
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** A "meeting:system_status" payload (JSON text or object) as an object. */
function systemStatus(payload: unknown): { event?: unknown } | null {
  let v = payload;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      return null;
    }
  }
  return v !== null && typeof v === "object" ? (v as { event?: unknown }) : null;
}

interface Running {
  audio: LiveAudio;
  sender: LiveAudioSender;
  unlisten: () => void;
  lang: string;
  twoSided: boolean;
}

export class DirectEngine {
  values: DirectValues = {
    ...IDLE_ENGINE_VALUES,
    state: "disconnected",
    micMute: UNMUTED,
    legStatus: { you: null, them: null },
  };
  private cancel = false;
  private running: Running | null = null;
  private degraded = new Map<Leg, string>();
  private systemMissing = false;
  private twoSided = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly env: DirectEnv) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private set(patch: Partial<DirectValues>): void {
    this.values = { ...this.values, ...patch };
    for (const l of Array.from(this.listeners)) l();
  }

  private setLeg(leg: Leg, up: boolean): void {
    this.set({ legStatus: { ...this.values.legStatus, [leg]: up } });
  }

  private currentWarning(): string | null {
    const texts = Array.from(this.degraded.values());
    if (texts.length > 0) return texts[texts.length - 1];
    return this.systemMissing ? this.env.t("capture.leg.themMissing") : null;
  }

  async start(request: EngineStartRequest): Promise<void> {
    if (this.values.state !== "disconnected") return;
    const { bus, trace } = this.env;
    this.cancel = false;
    this.startFailure = null;
    this.degraded = new Map();
    this.systemMissing = false;
    this.set({
      state: "connecting",
      error: null,
      warning: null,
      eventId: null,
      legStatus: { you: null, them: null },
      micMute: UNMUTED,
    });

    const twoSided = request.allowDual === true && request.audioSource?.kind === "meeting";
    this.twoSided = twoSided;
    const lang = request.sourceLang || "en";
    const legs = twoSided
      ? [
          { leg: "you", lang: request.sourceLanguages?.you || lang },
          { leg: "them", lang: request.sourceLanguages?.them || lang },
        ]
      : [{ leg: "you", lang }];
    bus.reset(twoSided);

    trace("startup_step", { step: "ai_live_start", at: "enter" });
    const unlisten = this.listenLive();
    const disconnected = () => this.set({ state: "disconnected" });
    const stopSession = async () => {
      const r = await withLimit(invoke("ai_live_stop"), START_CANCEL_STOP_MS);
      if (r.kind !== "ok") trace("startup_step", { step: "ai_live_stop", at: "error" });
      unlisten();
      disconnected();
    };
    if (this.cancel) {
      unlisten();
      disconnected();
      return;
    }

    try {
      await invoke("ai_live_start", { req: { legs } });
      trace("startup_step", { step: "ai_live_start", at: "ok" });
    } catch (error) {
      trace("startup_step", { step: "ai_live_start", at: "error", kind: startFailureKind(error) });
      this.startFailure = error;
      unlisten();
      this.set({ error: failureText(error), state: "disconnected" });
      return;
    }
    if (this.cancel) return stopSession();

    let firstFailure = true;
    const sender = new LiveAudioSender((leg, parcel) => invokeRaw("ai_live_audio", parcel, { leg }), {
      onError: (error) => {
        if (!firstFailure) return;
        firstFailure = false;
        const name = error instanceof Error || (error !== null && typeof error === "object") ? errorName(error) : null;
        trace("audio_send", { at: "error", kind: name ?? typeof error });
      },
      onDrop: (dropped) => {
        if (dropped === 1 || dropped % DROP_TRACE_EVERY === 0) trace("audio_send", { at: "backlog", dropped });
      },
    });

    let audio: LiveAudio;
    try {
      audio = await this.env.startAudio({
        deviceId: request.audioSource?.deviceId,
        includeMic: (request.audioSource?.includeMic as boolean | undefined) !== false,
        dual: twoSided,
        onParcel: (leg, parcel) => sender.push(leg, parcel),
        trace,
        onMicMute: (m) => this.set({ micMute: m }),
      });
    } catch (error) {
      sender.close();
      trace("startup_step", { step: "audio", at: "error", kind: startFailureKind(error) });
      this.set({ error: failureText(error) });
      this.startFailure = error;
      return stopSession();
    }
    if (this.cancel) {
      audio.stop();
      sender.close();
      return stopSession();
    }

    this.running = { audio, sender, unlisten, lang, twoSided };
    const status = this.values.legStatus;
    this.set({
      audioNode: audio.node,
      themNode: audio.themNode,
      legStatus: {
        you: status.you ?? true,
        them: twoSided ? status.them ?? true : status.them,
      },
      eventId: "local-" + Date.now(),
      state: "live",
    });
  }

  /** The failure of the last start, for the selector's microphone mapping. */
  startFailure: unknown = null;

  private listenLive(): () => void {
    let offs: Unlisten[] = [];
    let done = false;
    const add = (p: Promise<Unlisten>) =>
      p.then(
        (off) => (done ? off() : offs.push(off)),
        () => undefined,
      );
    add(listen("ai:live", (e) => this.onLive(e.payload)));
    add(listen("meeting:system_status", (e) => this.onSystemStatus(e.payload)));
    return () => {
      done = true;
      for (const off of offs) off();
      offs = [];
    };
  }

  private onLive(payload: unknown): void {
    const event = readLiveEvent(payload);
    if (event === null) return;
    this.env.bus.push(event);
    switch (event.kind) {
      case "interim":
      case "final":
        if (this.values.legStatus[event.leg] !== true) this.setLeg(event.leg, true);
        return;
      case "degraded":
        this.degraded.delete(event.leg);
        this.degraded.set(event.leg, event.text ?? "");
        this.set({ legStatus: { ...this.values.legStatus, [event.leg]: false }, warning: this.currentWarning() });
        return;
      case "recovered":
        this.degraded.delete(event.leg);
        this.set({ legStatus: { ...this.values.legStatus, [event.leg]: true }, warning: this.currentWarning() });
        return;
      case "closed":
        this.setLeg(event.leg, false);
        return;
    }
  }

  /**
   * The computer's sound could not be captured: the far side is missing from the meeting, which
   * the user must see (the leg's dot goes down and a warning says why).
   */
  private onSystemStatus(payload: unknown): void {
    const status = systemStatus(payload);
    if (status === null || this.values.state === "disconnected" || this.values.state === "stopping") return;
    if (status.event === "error") {
      this.systemMissing = true;
      this.set({
        warning: this.currentWarning(),
        ...(this.twoSided ? { legStatus: { ...this.values.legStatus, them: false } } : {}),
      });
    } else if (status.event === "started" && this.systemMissing) {
      this.systemMissing = false;
      this.set({ warning: this.currentWarning() });
    }
  }

  stop(): void {
    if (this.values.state === "connecting") {
      this.cancel = true;
      return;
    }
    if (this.values.state !== "live" || this.running === null) return;
    const running = this.running;
    this.running = null;
    this.set({ state: "stopping" });
    running.audio.stop();
    running.sender.close();
    void this.stopSequence(running);
  }

  private async stopSequence(r: Running): Promise<void> {
    const { bus, trace } = this.env;
    const generation = bus.generation();
    const same = () => bus.generation() === generation;
    try {
      const drained = await withLimit(r.sender.idle(), AUDIO_DRAIN_MS);
      if (drained.kind === "timeout") trace("stop_step", { step: "audio_drain", at: "timeout" });
      if (r.sender.failures > 0 || r.sender.dropped > 0) {
        trace("audio_send", { at: "stop", failures: r.sender.failures, dropped: r.sender.dropped });
      }

      const stopped = await withLimit(invoke("ai_live_stop"), liveStopLimitMs(r.twoSided ? 2 : 1));
      if (stopped.kind !== "ok") trace("stop_step", { step: "ai_live_stop", at: stopped.kind === "timeout" ? "timeout" : "error" });

      await sleep(LATE_FINALS_MS);
      r.unlisten();
      this.set({ audioNode: null, themNode: null, eventId: null, state: "disconnected" });
      bus.streamEnded();

      const finals = bus.finals();
      if (finals.length > 0) {
        const req = { lines: finals, langName: summaryLanguageName(r.lang) };
        const answer = await withLimit(invoke("ai_summarize", { req }), SUMMARY_LIMIT_MS);
        if (answer.kind === "ok" && typeof answer.value === "string" && answer.value !== "") {
          if (same()) {
            bus.summary(r.lang, answer.value);
            trace("summary", { at: "ok", lines: finals.length });
          }
        } else if (same()) {
          const reason = answer.kind === "ok" ? "empty" : answer.kind === "error" ? "failed" : "timeout";
          trace("summary", { at: "error", reason });
        }
      }
      await sleep(TAIL_MS);
    } catch {
      trace("stop_step", { step: "tail", at: "error" });
      if (this.values.state === "stopping") this.set({ audioNode: null, themNode: null, eventId: null, state: "disconnected" });
    } finally {
      if (same()) bus.eventEnd();
    }
  }

  /** The page is going away: nothing may be left running in the back end. */
  unload(): void {
    this.cancel = true;
    const r = this.running;
    if (r === null) return;
    this.running = null;
    r.audio.stop();
    r.sender.close();
    r.unlisten();
    void invoke("ai_live_stop").catch(() => undefined);
  }
}
