// The one interface both meeting engines (direct and hosted) present to the capture session, and
// the start request the session hands them. The session never knows which engine runs.
import type { Translate } from "../../../platform/i18n/translator";
import type { LocalCaptionBus } from "./captions";

export type EngineState = "disconnected" | "connecting" | "live" | "stopping" | "reconnecting" | "interrupted";

export const ENGINE_STATES: readonly EngineState[] = [
  "disconnected",
  "connecting",
  "live",
  "stopping",
  "reconnecting",
  "interrupted",
];

/**
 * A leg's 24 kHz node: the last "meter" peak it reported (0..1 and above), and where it sends a
 * copy of every 20 ms frame for the leg's recorder (when the engine records).
 */
export interface LegNode {
  lastPeak(): number;
  attachRecorderPort?(port: MessagePort): void;
}

export interface LegStatus {
  you: boolean | null;
  them: boolean | null;
}

export interface MicMute {
  muted: boolean;
  closedMs: number;
  since: number | null;
}

export interface AutoEndWarning {
  reason: string;
  secondsRemaining: number;
}

export interface EngineStartRequest {
  baseUrl: string;
  customerToken: string;
  eventName: string;
  sourceLang: string;
  targetLanguages: string[];
  sourceLanguages?: { you: string; them: string };
  pipeline: "meeting";
  audioSource: { kind: "meeting"; deviceId: string | undefined; includeMic: true };
  allowDual: boolean;
}

export interface CaptureEngine {
  state: EngineState;
  error: string | null;
  warning: string | null;
  autoEndWarning: AutoEndWarning | null;
  start(request: EngineStartRequest): void;
  stop(): void;
  continueEvent(): void;
  dismissAutoEndWarning(): void;
  audioNode: LegNode | null;
  themNode: LegNode | null;
  legStatus: LegStatus;
  micMute: MicMute;
  eventId: string | null;
  access: string | null;
  assistEnabled: boolean;
}

/** What an engine hook gets from the session: the page's local caption bus and the trace. */
export interface EngineDeps {
  bus: LocalCaptionBus;
  onTrace(type: string, data: Record<string, unknown>): void;
  t: Translate;
}

export type UseCaptureEngine = (deps: EngineDeps) => CaptureEngine;

export interface StartChoices {
  baseUrl: string;
  token: string;
  sessionName: string;
  yourLang: string;
  theirLang: string;
  /** Online call (two legs allowed) rather than in the room. */
  online: boolean;
  translateTo: string | null;
  deviceId: string | undefined;
}

export function buildStartRequest(c: StartChoices): EngineStartRequest {
  const request: EngineStartRequest = {
    baseUrl: c.baseUrl,
    customerToken: c.token,
    eventName: c.sessionName,
    sourceLang: c.yourLang,
    targetLanguages: c.translateTo && c.online ? [c.translateTo] : [],
    pipeline: "meeting",
    audioSource: { kind: "meeting", deviceId: c.deviceId, includeMic: true },
    allowDual: c.online,
  };
  if (c.online) request.sourceLanguages = { you: c.yourLang, them: c.theirLang };
  return request;
}

export const IDLE_ENGINE_VALUES = {
  state: "disconnected" as EngineState,
  error: null,
  warning: null,
  autoEndWarning: null,
  audioNode: null,
  themNode: null,
  legStatus: { you: null, them: null } as LegStatus,
  micMute: { muted: false, closedMs: 0, since: null } as MicMute,
  eventId: null,
  access: null,
  assistEnabled: false,
};
