// The leg status dot's state and texts; the timers that feed it live in LegStatusDot.
import type { MessageKey } from "../../../platform/i18n/translator";

export type LegState = "ok" | "degraded" | "muted" | "down";

export const DOWN_AFTER_UNKNOWN_MS = 15_000;
export const DOWN_AFTER_FALSE_MS = 4_000;
export const DEGRADED_HOLD_MS = 4_000;

/** How long until a leg with this `up` counts as down; never for a leg that is up. */
export function downDelay(up: boolean | null): number | null {
  if (up === true) return null;
  return up === null ? DOWN_AFTER_UNKNOWN_MS : DOWN_AFTER_FALSE_MS;
}

export function legState(down: boolean, muted: boolean, degradedShown: boolean): LegState {
  if (down) return "down";
  if (muted) return "muted";
  if (degradedShown) return "degraded";
  return "ok";
}

export const LEG_TITLE: Record<LegState, MessageKey> = {
  ok: "capture.leg.okTitle",
  degraded: "capture.leg.degradedTitle",
  muted: "capture.leg.mutedTitle",
  down: "capture.leg.downTitle",
};

export const LEG_STATE_WORD: Record<LegState, MessageKey> = {
  ok: "capture.leg.ok",
  degraded: "capture.leg.degraded",
  muted: "capture.leg.muted",
  down: "capture.leg.down",
};

export const LEG_SIDE: Record<"you" | "them", MessageKey> = {
  you: "capture.leg.you",
  them: "capture.leg.them",
};
