// The legs' level meters while a meeting runs. A bar is scaled, not resized: a transform changes no
// layout, so only the bar's own pixels are painted again. About 16 paints a second tell speech from
// silence, and a bar whose level did not visibly change is not touched at all, so a silent meeting
// paints nothing.
import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import type { LegNode } from "../engines/engine";

export const METER_PAINT_MS = 60;

/** The bar's scale for a peak: 0 to 1 in hundredths, so noise below a hundredth paints nothing. */
export function meterLevel(peak: number): number {
  if (!(peak > 0)) return 0;
  return Math.min(100, Math.round(peak * 100)) / 100;
}

export function meterTransform(level: number): string {
  return `scaleX(${level})`;
}

export interface LevelMeters {
  meterRef: RefObject<HTMLDivElement>;
  themMeterRef: RefObject<HTMLDivElement>;
}

/** Paints the "you" and "them" bars from the legs' last peaks while `running`. */
export function useLevelMeters(running: boolean, legs: () => { audioNode: LegNode | null; themNode: LegNode | null }): LevelMeters {
  const meterRef = useRef<HTMLDivElement>(null);
  const themMeterRef = useRef<HTMLDivElement>(null);
  const legsRef = useRef(legs);
  legsRef.current = legs;
  useEffect(() => {
    if (!running) return;
    // Kept per element: a bar mounted again (the strip comes back) starts from its own first paint.
    const shown = new WeakMap<HTMLElement, number>();
    const paint = (bar: HTMLElement | null, node: LegNode | null) => {
      if (bar === null) return;
      const level = meterLevel(node ? node.lastPeak() : 0);
      if (shown.get(bar) === level) return;
      shown.set(bar, level);
      bar.style.transform = meterTransform(level);
    };
    const timer = setInterval(() => {
      const { audioNode, themNode } = legsRef.current();
      paint(meterRef.current, audioNode);
      paint(themMeterRef.current, themNode);
    }, METER_PAINT_MS);
    return () => clearInterval(timer);
  }, [running]);
  return { meterRef, themMeterRef };
}
