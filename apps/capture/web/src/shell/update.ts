import type { Translate } from "../platform/i18n/translator";

export type UpdateState =
  | { kind: "none" }
  | { kind: "available"; version: string; notes?: string }
  | { kind: "applying"; version: string; notes?: string; downloaded: number; total?: number }
  | { kind: "failed"; version: string; notes?: string; reason: "not_writable" | "other" }
  // `apply_update` answered: the install is done and the program restarts into it once no meeting
  // runs any more (an answer with nothing busy comes, if at all, just before that restart).
  | { kind: "installed"; version: string; notes?: string };

export type UpdateAction =
  | { type: "checked"; answer: unknown }
  | { type: "progress"; payload: unknown }
  | { type: "applyStarted" }
  | { type: "applied" }
  | { type: "applyFailed"; error: unknown };

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

/** The next update state; apply failures that must be reported are found by the caller. */
export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case "checked": {
      // The running version is still the old one: the feed goes on offering what is installed.
      if (state.kind === "applying" || state.kind === "installed") return state;
      const a = action.answer;
      if (a === null || a === undefined) return { kind: "none" };
      if (typeof a !== "object" || typeof (a as { version?: unknown }).version !== "string") return state;
      const { version, notes } = a as { version: string; notes?: unknown };
      return typeof notes === "string" ? { kind: "available", version, notes } : { kind: "available", version };
    }
    case "progress": {
      if (state.kind !== "applying") return state;
      const p = action.payload as { downloaded?: unknown; total?: unknown } | null;
      if (!p || typeof p !== "object" || !isFiniteNumber(p.downloaded)) return state;
      const next: UpdateState = { ...state, downloaded: p.downloaded };
      if (isFiniteNumber(p.total)) next.total = p.total;
      else delete next.total;
      return next;
    }
    case "applyStarted":
      if (state.kind !== "available" && state.kind !== "failed") return state;
      return withNotes({ kind: "applying", version: state.version, downloaded: 0 }, state.notes);
    case "applied":
      if (state.kind !== "applying") return state;
      return withNotes({ kind: "installed", version: state.version }, state.notes);
    case "applyFailed":
      if (state.kind !== "applying") return state;
      if (action.error === "busy") return withNotes({ kind: "available", version: state.version }, state.notes);
      return withNotes(
        { kind: "failed", version: state.version, reason: action.error === "not_writable" ? "not_writable" : "other" },
        state.notes,
      );
  }
}

function withNotes(s: UpdateState, notes: string | undefined): UpdateState {
  if (notes !== undefined && s.kind !== "none") s.notes = notes;
  return s;
}

/** The notice's status line, or null when it has none. */
export function updateStatusLine(t: Translate, state: UpdateState, busy: boolean): string | null {
  switch (state.kind) {
    case "applying":
      if (state.total !== undefined && state.total > 0) {
        if (state.downloaded >= state.total) return t("shell.update.installing");
        return t("shell.update.downloading", { percent: Math.floor((state.downloaded / state.total) * 100) });
      }
      return t("shell.update.downloadingNoTotal");
    case "failed":
      return state.reason === "not_writable" ? t("shell.update.notWritable") : t("shell.update.failed");
    case "available":
      return busy ? t("shell.update.busy") : null;
    case "installed":
      return t("shell.update.installed");
    default:
      return null;
  }
}
