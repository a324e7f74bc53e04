// The hosted-account engine outside Preact: it creates the event, builds the sound through the
// audio source, keeps one socket per side through relay workers, runs the lifecycle table of
// relayMachine.ts and ends the event. The hook in useRelay.ts mirrors its values into the page.
import type { AutoEndWarning, EngineStartRequest, EngineState, LegStatus, MicMute } from "../engine";
import type { HostedAudioGraph, HostedAudioSource, PcmLeg } from "./audioSource";
import {
  ACCOUNT_STATUS_TEXTS,
  KEY_NOT_SENDABLE,
  RelayHttpError,
  audioInUrl,
  audioSubprotocols,
  createEvent,
  endEvent,
  extendEvent,
  type CreateEventBody,
} from "./relayApi";
import { INITIAL_RELAY, relayTransition, type RelayEffect, type RelayEvent, type RelayState } from "./relayMachine";
import { connectLeg, releaseWorker, startThemLink, underTraceLimit, type SpawnWorker, type WorkerLike } from "./relayTransport";
import type { RelayWorkerOut } from "./relayWorker";

export interface RelaySnapshot {
  state: EngineState;
  error: string | null;
  warning: string | null;
  autoEndWarning: AutoEndWarning | null;
  eventId: string | null;
  access: string | null;
  assistEnabled: boolean;
  legStatus: LegStatus;
  micMute: MicMute;
  audioNode: PcmLeg | null;
  themNode: PcmLeg | null;
}

export interface RelayControllerOptions {
  audio: HostedAudioSource;
  spawn: SpawnWorker;
  trace(type: string, data: Record<string, unknown>): void;
  /** User texts the engine sets itself: the start time-out and a start the server closed. */
  text(which: "timedOut" | "failed"): string;
  /** Every successful event creation: its answer and the time it was read. */
  onEventCreated?(answer: Record<string, unknown>, at: number): void;
  onChange(snapshot: RelaySnapshot): void;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

const INITIAL_MIC: MicMute = { muted: false, closedMs: 0, since: null };

interface Transport {
  server: string;
  key: string;
  eventId: string;
  youUrl: string;
  twoSided: boolean;
}

const MIC_ERRORS = new Set(["NotAllowedError", "NotFoundError", "NotReadableError"]);

function failureText(error: unknown): string {
  if (error instanceof RelayHttpError) return ACCOUNT_STATUS_TEXTS[error.status] ?? error.message;
  if (error instanceof Error) return error.message;
  return String(error);
}

export class RelayController {
  private relay: RelayState = INITIAL_RELAY;
  private snap: RelaySnapshot = {
    state: "disconnected",
    error: null,
    warning: null,
    autoEndWarning: null,
    eventId: null,
    access: null,
    assistEnabled: false,
    legStatus: { you: null, them: null },
    micMute: INITIAL_MIC,
    audioNode: null,
    themNode: null,
  };
  private generation = 0;
  private watchdog: unknown = null;
  private watchdogFired = false;
  private retry: unknown = null;
  private youWorker: WorkerLike | null = null;
  private themLink: { dispose(): void } | null = null;
  private graph: HostedAudioGraph | null = null;
  private transport: Transport | null = null;
  private createdEvent: { server: string; key: string; id: string } | null = null;
  private uncleanCloses = 0;
  private themRespawns = { count: 0 };
  private traced = new Set<string>();
  private readonly now: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly o: RelayControllerOptions) {
    this.now = o.now ?? Date.now;
    this.setTimer = o.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = o.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  get snapshot(): RelaySnapshot {
    return this.snap;
  }

  get phase() {
    return this.relay.phase;
  }

  private patch(p: Partial<RelaySnapshot>) {
    this.snap = { ...this.snap, ...p };
    this.o.onChange(this.snap);
  }

  private startupStep(step: string, at: string, extra: Record<string, unknown> = {}) {
    this.o.trace("startup_step", { step, at, ...extra });
  }

  private once(key: string, fn: () => void) {
    if (this.traced.has(key)) return;
    this.traced.add(key);
    fn();
  }

  dispatch(event: RelayEvent) {
    if (this.retry !== null) {
      this.clearTimer(this.retry);
      this.retry = null;
    }
    const { state, effects } = relayTransition(this.relay, event);
    this.relay = state;
    if (this.snap.state !== state.phase) this.patch({ state: state.phase });
    for (const effect of effects) this.run(effect);
  }

  private run(effect: RelayEffect) {
    switch (effect.type) {
      case "armStartWatchdog":
        if (this.watchdog !== null) this.clearTimer(this.watchdog);
        this.watchdog = this.setTimer(() => {
          this.watchdog = null;
          this.dispatch({ type: "startTimeout" });
        }, effect.ms);
        break;
      case "clearStartWatchdog":
        if (this.watchdog !== null) this.clearTimer(this.watchdog);
        this.watchdog = null;
        break;
      case "reportStartTimeout":
        this.watchdogFired = true;
        this.startupStep("watchdog", "fired", { afterMs: 45_000 });
        this.patch({ error: this.o.text("timedOut") });
        break;
      case "reportClosedBeforeReady":
        this.startupStep("audio_socket", "error", { kind: "closed" });
        this.patch({ error: this.o.text("failed") });
        break;
      case "connectTransport":
        this.connectTransport();
        break;
      case "scheduleRetry":
        this.retry = this.setTimer(() => {
          this.retry = null;
          this.dispatch({ type: "retryTimer" });
        }, effect.ms);
        break;
      case "disposeTransport":
        this.themLink?.dispose();
        this.themLink = null;
        releaseWorker(this.youWorker);
        this.youWorker = null;
        break;
      case "disposeAudio": {
        const graph = this.graph;
        this.graph = null;
        this.transport = this.transport && { ...this.transport, twoSided: false };
        if (graph) {
          try {
            graph.cleanup();
          } catch (error) {
            console.error("[relay] audio clean-up failed:", error);
          }
        }
        this.patch({ audioNode: null, themNode: null });
        break;
      }
      case "endEvent": {
        const event = this.createdEvent;
        this.createdEvent = null;
        if (event) void endEvent(event.server, event.key, event.id);
        this.transport = null;
        this.patch({ eventId: null, access: null, assistEnabled: false, autoEndWarning: null });
        break;
      }
    }
  }

  start(request: EngineStartRequest) {
    if (this.relay.phase !== "disconnected") return;
    const generation = ++this.generation;
    this.watchdogFired = false;
    this.uncleanCloses = 0;
    this.themRespawns = { count: 0 };
    this.traced.clear();
    this.transport = null;
    this.patch({ error: null, warning: null, autoEndWarning: null, legStatus: { you: null, them: null }, micMute: INITIAL_MIC });
    this.dispatch({ type: "userStart" });
    void this.runStart(request, generation);
  }

  private superseded(generation: number) {
    return generation !== this.generation || this.watchdogFired;
  }

  private async runStart(request: EngineStartRequest, generation: number) {
    const server = request.baseUrl;
    const key = request.customerToken;
    let step = "create_event";
    // A key that a socket's subprotocol cannot carry would only fail when the socket opens, after
    // the event was made: refuse it before anything is created.
    if (audioSubprotocols(key) === null) {
      this.startupStep(step, "error", { kind: "key" });
      this.patch({ error: KEY_NOT_SENDABLE });
      this.dispatch({ type: "userStop" });
      return;
    }
    try {
      this.startupStep(step, "enter");
      const body: CreateEventBody = {
        name: request.eventName || "zonte-broadcast",
        mode: "relay",
        source_lang: request.sourceLang || "da",
        target_languages: request.targetLanguages ?? ["en"],
      };
      if (request.pipeline) body.pipeline = request.pipeline;
      if (request.sourceLanguages) body.source_languages = request.sourceLanguages;
      const created = await createEvent(server, key, body);
      this.startupStep(step, "ok", { eventId: created.id });
      if (this.superseded(generation) || this.relay.phase !== "connecting") {
        // Stopped, timed out or started again while the event was being made: the tear-down has
        // already run without knowing this event, so it is ended here.
        void endEvent(server, key, created.id);
        return;
      }
      this.createdEvent = { server, key, id: created.id };
      this.o.onEventCreated?.(created.raw, this.now());
      this.patch({ eventId: created.id, access: created.access, assistEnabled: created.assist });
      const twoSided = created.dualCapture && request.audioSource.kind === "meeting" && request.allowDual;
      const youUrl = audioInUrl(server, created.id, twoSided ? "you" : null);
      const graph = await this.o.audio.open({
        twoSided,
        deviceId: request.audioSource.deviceId,
        includeMic: request.audioSource.includeMic,
        step: (name, at) => {
          step = name;
          this.startupStep(name, at);
        },
        trace: this.o.trace,
        onMicMute: (micMute) => {
          if (generation === this.generation) this.patch({ micMute });
        },
        cancelled: () => this.superseded(generation) || this.relay.phase !== "connecting",
      });
      if (this.superseded(generation)) {
        // The watchdog or a newer start already let this start go: release what it just opened.
        graph.cleanup();
        return;
      }
      this.graph = graph;
      this.transport = { server, key, eventId: created.id, youUrl, twoSided: twoSided && graph.them !== null };
      this.patch({ audioNode: graph.you, themNode: graph.them });
      if (this.relay.phase !== "connecting") {
        this.dispatch({ type: "userStop" });
        return;
      }
      this.dispatch({ type: "transportReady" });
    } catch (error) {
      if (this.superseded(generation)) return;
      if (this.relay.phase !== "connecting") {
        // Cancel during the start: Stop has already torn down and ended the event, and the graph
        // builder gave up at its next step. A cancel is no failure, so the user sees no error.
        this.startupStep(step, "cancelled");
        return;
      }
      const name = error instanceof Error || error instanceof DOMException ? error.name : "";
      const kind =
        error instanceof RelayHttpError
          ? "http"
          : step === "create_event"
            ? "network"
            : MIC_ERRORS.has(name)
              ? name
              : "other";
      this.startupStep(step, "error", kind === "http" ? { kind, status: (error as RelayHttpError).status } : { kind });
      this.patch({ error: failureText(error) });
      this.dispatch({ type: "userStop" });
    }
  }

  stop() {
    if (this.relay.phase !== "disconnected") this.dispatch({ type: "userStop" });
  }

  /** The page is going away: nothing may keep running. */
  unload() {
    if (this.watchdog !== null) this.clearTimer(this.watchdog);
    this.watchdog = null;
    this.stop();
  }

  continueEvent() {
    const t = this.transport;
    if (!t) return;
    void extendEvent(t.server, t.key, t.eventId).then((ok) => {
      this.o.trace("auto_end_extend", { ok });
      if (ok) this.patch({ autoEndWarning: null });
    });
  }

  dismissAutoEndWarning() {
    if (this.snap.autoEndWarning !== null) this.patch({ autoEndWarning: null });
  }

  private setLeg(side: "you" | "them", ok: boolean) {
    if (this.snap.legStatus[side] === ok) return;
    this.patch({ legStatus: { ...this.snap.legStatus, [side]: ok } });
  }

  private connectTransport() {
    const t = this.transport;
    const graph = this.graph;
    if (!t || !graph) return;
    releaseWorker(this.youWorker);
    this.youWorker = connectLeg(this.o.spawn, graph.you, t.youUrl, t.key, (m) => this.onYou(m));
    if (t.twoSided && graph.them) {
      this.themLink?.dispose();
      this.themLink = startThemLink({
        spawn: this.o.spawn,
        leg: graph.them,
        wsUrl: audioInUrl(t.server, t.eventId, "them"),
        key: t.key,
        respawns: this.themRespawns,
        trace: this.o.trace,
        onStatus: (ok) => this.setLeg("them", ok),
        setTimer: this.setTimer,
        clearTimer: this.clearTimer,
      });
    }
  }

  private onYou(m: RelayWorkerOut) {
    const trace = this.o.trace;
    switch (m.type) {
      case "session":
        if (m.state === "ready") this.dispatch({ type: "ready" });
        break;
      case "server-error":
        this.patch({ error: m.message });
        this.once("server_error", () => trace("ws", { side: "you", at: "server_error" }));
        break;
      case "server-warning":
        this.patch({ warning: m.message });
        this.once("server_warning", () => trace("ws", { side: "you", at: "server_warning" }));
        break;
      case "auto-end-warning": {
        this.patch({ autoEndWarning: { reason: m.reason, secondsRemaining: m.secondsRemaining } });
        const reason = m.reason === "idle" || m.reason === "max_duration" ? m.reason : "other";
        this.once("auto_end:" + reason, () => trace("auto_end_warning", { reason, secondsRemaining: m.secondsRemaining }));
        break;
      }
      case "open":
        if (underTraceLimit(this.uncleanCloses)) trace("ws", { side: "you", at: "open" });
        break;
      case "first-audio":
        if (underTraceLimit(this.uncleanCloses)) trace("ws", { side: "you", at: "first_audio" });
        this.setLeg("you", true);
        break;
      case "close": {
        const clean = m.code === 1000 && m.wasClean;
        const record = { side: "you", at: "close", code: m.code, wasClean: m.wasClean, wasOpened: m.wasOpened };
        if (clean) trace("ws", record);
        else {
          this.uncleanCloses += 1;
          if (underTraceLimit(this.uncleanCloses)) trace("ws", record);
        }
        // This worker has ended; the effects below must not ask it to close again.
        this.youWorker = null;
        this.dispatch({ type: "close", clean });
        this.setLeg("you", false);
        break;
      }
    }
  }
}
