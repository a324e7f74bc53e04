// The hosted engine's lifecycle as a pure table: each event gives the next state and the effects
// to run, in order. The engine runs the effects; keeping the table pure lets it be checked row by
// row, above all the reconnect backoff and the give-up after five failed reconnects.

export type RelayPhase = "disconnected" | "connecting" | "live" | "reconnecting" | "interrupted";

export interface RelayState {
  phase: RelayPhase;
  attempt: number;
  hasBeenLive: boolean;
}

export type RelayEvent =
  | { type: "userStart" }
  | { type: "transportReady" }
  | { type: "ready" }
  | { type: "startTimeout" }
  | { type: "userStop" }
  | { type: "close"; clean: boolean }
  | { type: "retryTimer" };

export type RelayEffect =
  | { type: "armStartWatchdog"; ms: number }
  | { type: "clearStartWatchdog" }
  | { type: "reportStartTimeout" }
  | { type: "reportClosedBeforeReady" }
  | { type: "connectTransport" }
  | { type: "scheduleRetry"; ms: number }
  | { type: "disposeTransport" }
  | { type: "disposeAudio" }
  | { type: "endEvent" };

export const INITIAL_RELAY: RelayState = Object.freeze({ phase: "disconnected", attempt: 0, hasBeenLive: false }) as RelayState;
export const START_WATCHDOG_MS = 45_000;
/** Reconnects of the "you" socket before the meeting rests in "interrupted". */
export const MAX_RECONNECTS = 5;

/** Delay before reconnect n: the first is immediate, then 500 ms doubling. */
export function retryDelay(n: number): number {
  return n <= 0 ? 0 : 500 * 2 ** (n - 1);
}

const TEAR_DOWN: RelayEffect[] = [
  { type: "clearStartWatchdog" },
  { type: "disposeTransport" },
  { type: "disposeAudio" },
  { type: "endEvent" },
];

export function relayTransition(s: RelayState, e: RelayEvent): { state: RelayState; effects: RelayEffect[] } {
  switch (e.type) {
    case "userStart":
      return {
        state: { phase: "connecting", attempt: 0, hasBeenLive: false },
        effects: [{ type: "armStartWatchdog", ms: START_WATCHDOG_MS }],
      };
    case "transportReady":
      return s.phase === "connecting" ? { state: s, effects: [{ type: "connectTransport" }] } : { state: s, effects: [] };
    case "ready":
      return { state: { phase: "live", attempt: 0, hasBeenLive: true }, effects: [{ type: "clearStartWatchdog" }] };
    case "startTimeout":
      if (s.phase !== "connecting") return { state: s, effects: [] };
      return {
        state: INITIAL_RELAY,
        effects: [{ type: "reportStartTimeout" }, { type: "disposeTransport" }, { type: "disposeAudio" }, { type: "endEvent" }],
      };
    case "userStop":
      return { state: INITIAL_RELAY, effects: TEAR_DOWN };
    case "close": {
      // The server closing cleanly means the event is over for it: release the microphone and the
      // computer's sound and end the event rather than leave them running with nothing to send to.
      if (e.clean) {
        const effects: RelayEffect[] = s.hasBeenLive ? TEAR_DOWN : [...TEAR_DOWN, { type: "reportClosedBeforeReady" }];
        return { state: { ...s, phase: "disconnected" }, effects };
      }
      // A socket lost before the server was ready fails the start, and says so.
      if (!s.hasBeenLive) return { state: INITIAL_RELAY, effects: [...TEAR_DOWN, { type: "reportClosedBeforeReady" }] };
      const n = s.phase === "reconnecting" ? s.attempt + 1 : 0;
      if (n >= MAX_RECONNECTS) {
        return {
          state: { phase: "interrupted", attempt: n, hasBeenLive: true },
          effects: [{ type: "clearStartWatchdog" }, { type: "disposeTransport" }, { type: "disposeAudio" }],
        };
      }
      return {
        state: { phase: "reconnecting", attempt: n, hasBeenLive: true },
        effects: [{ type: "clearStartWatchdog" }, { type: "disposeTransport" }, { type: "scheduleRetry", ms: retryDelay(n) }],
      };
    }
    case "retryTimer":
      return s.phase === "reconnecting" ? { state: s, effects: [{ type: "connectTransport" }] } : { state: s, effects: [] };
  }
}
