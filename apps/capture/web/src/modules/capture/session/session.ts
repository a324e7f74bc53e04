// Values the capture session derives from its facts on every change: phases, busy, the status
// label, the folder name, and the records written when a meeting ends. Pure, so tables can pin
// every combination of engine state and caption phase.
import type { CaptionPhase, CaptionsState } from "../engines/captions";
import type { EngineState } from "../engines/engine";

export const FINALIZING_WINDOW_MS = 60_000;
export const ROLLUP_DELAY_MS = 20_000;

export interface SessionFacts {
  engineState: EngineState;
  phase: CaptionPhase;
  sawLive: boolean;
  wasLive: boolean;
  startedAt: number | null;
  endedAt: number | null;
  streamId: string | null;
  streamEnded: boolean;
  rollupDone: boolean;
  syncStatus: string;
  recapClosed: boolean;
  sessionName: string;
  /** 2, 3, … when an earlier Start of this page got the same folder name in the same second. */
  folderCopy?: number;
  /** The 60 s after the meeting ended have run out. */
  finalizingWindowOver: boolean;
}

export type StatusLabel = { key: "capture.status.starting" | "capture.status.finalizing" } | { word: EngineState } | null;

export interface SessionDerived {
  starting: boolean;
  inSession: boolean;
  isLiveOrFinalizing: boolean;
  meetingOver: boolean;
  streamEnabled: boolean;
  draining: boolean;
  busy: boolean;
  statusLabel: StatusLabel;
  stopLabel: "capture.header.cancel" | "capture.header.stop" | null;
  folderName: string | null;
  recapShown: boolean;
  durationSeconds: number;
}

export function deriveSession(f: SessionFacts): SessionDerived {
  const connected = f.engineState !== "disconnected";
  const starting = connected && !f.sawLive;
  const inSession = connected && f.sawLive;
  const isLiveOrFinalizing = inSession || f.phase === "finalizing";
  const meetingOver = f.startedAt !== null && f.wasLive && (!connected || f.phase === "ended");
  const streamEnabled = f.streamId !== null && !f.streamEnded;
  const draining = meetingOver && !f.finalizingWindowOver && (!f.rollupDone || f.syncStatus === "syncing");
  const busy = connected || draining;
  let statusLabel: StatusLabel = null;
  if (isLiveOrFinalizing) {
    statusLabel = f.phase === "finalizing" ? { key: "capture.status.finalizing" } : { word: f.engineState };
  } else if (starting) statusLabel = { key: "capture.status.starting" };
  else if (draining) statusLabel = { key: "capture.status.finalizing" };
  const stopLabel = !connected ? null : starting ? "capture.header.cancel" : "capture.header.stop";
  const folderName = f.startedAt === null ? null : meetingFolderName(f.sessionName, new Date(f.startedAt), f.folderCopy);
  const durationSeconds =
    f.startedAt !== null && f.endedAt !== null ? Math.round((f.endedAt - f.startedAt) / 1000) : 0;
  return {
    starting,
    inSession,
    isLiveOrFinalizing,
    meetingOver,
    streamEnabled,
    draining,
    busy,
    statusLabel,
    stopLabel,
    folderName,
    recapShown: f.phase === "ended" && !f.recapClosed && folderName !== null,
    durationSeconds,
  };
}

/** The session name while no start time is held: the trimmed title, or "capture". */
export function sessionNameOf(title: string): string {
  const t = title.trim();
  return t === "" ? "capture" : t;
}

/** Lower-case a-z0-9 words joined by "-", "zonte-broadcast" when nothing is left. */
export function slug(seed: string): string {
  const s = seed
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return s === "" ? "zonte-broadcast" : s;
}

const two = (n: number) => String(n).padStart(2, "0");

/**
 * "<slug>_<yyyy-mm-dd>_<hhmmss>" in local time; the meeting's id in the index as well. A second
 * meeting with the same name in the same second gets "-2" (then "-3", …) on its slug, so the two
 * never write into one folder and the name keeps its shape.
 */
export function meetingFolderName(seed: string, start: Date, copy = 1): string {
  const date = `${start.getFullYear()}-${two(start.getMonth() + 1)}-${two(start.getDate())}`;
  const time = `${two(start.getHours())}${two(start.getMinutes())}${two(start.getSeconds())}`;
  return `${slug(seed)}${copy > 1 ? `-${copy}` : ""}_${date}_${time}`;
}

/** The first copy number whose folder name this page has not used yet (1 when the plain one is free). */
export function freeFolderCopy(used: ReadonlySet<string>, seed: string, start: Date): number {
  let copy = 1;
  while (used.has(meetingFolderName(seed, start, copy))) copy++;
  return copy;
}

/** "m:ss", or "h:mm:ss" from one hour on. */
export function elapsedText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export interface RollupRecord {
  reason: null | "stt_lost" | "other";
  finals: number;
  translationLangs: number;
  translationFrames: number;
  summaries: number;
  sttDegradedEpisodes: number;
  micMutedSeconds: number;
  orphanInterimDrops: number;
}

/** The "meeting_end" trace record. */
export function rollupRecord(c: CaptionsState, micMutedMs: number): RollupRecord {
  return {
    reason: c.endReason === null ? null : c.endReason === "stt_lost" ? "stt_lost" : "other",
    finals: c.finalsCount,
    translationLangs: Object.keys(c.translations).length,
    translationFrames: c.translationFrames,
    summaries: c.summaries.length,
    sttDegradedEpisodes: c.sttDegradedEpisodes,
    micMutedSeconds: mutedSeconds(micMutedMs),
    orphanInterimDrops: c.orphanInterimDrops,
  };
}

/** Muted time in whole seconds, rounded: the same figure in the trace and in "meeting.json". */
export function mutedSeconds(ms: number): number {
  return Math.round(Math.max(0, ms) / 1000);
}

/** The microphone's muted time up to now, from the engine's accounting. */
export function micMutedMs(m: { muted: boolean; closedMs: number; since: number | null }, now: number): number {
  return m.closedMs + (m.muted && m.since !== null ? Math.max(0, now - m.since) : 0);
}

export type SyncText = "capture.footer.syncing" | "capture.footer.synced" | "capture.footer.syncPartial";

/** The sync word shown beside a meeting; "off" is a button of its own and "idle" shows nothing. */
export function syncTextKey(status: string): SyncText | null {
  if (status === "idle" || status === "off") return null;
  if (status === "syncing") return "capture.footer.syncing";
  if (status === "synced") return "capture.footer.synced";
  return "capture.footer.syncPartial";
}
