// Built only into the page-test build (vite --mode e2e): an engine that a browser test scripts
// through window.__engine. It records starts and stops, takes any engine values the test sets, and
// feeds the page's local caption bus as the direct engine does.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { LiveEvent } from "./captions";
import { IDLE_ENGINE_VALUES, type CaptureEngine, type EngineDeps, type EngineStartRequest, type LegNode } from "./engine";

type Settable = Partial<Omit<CaptureEngine, "start" | "stop" | "continueEvent" | "dismissAutoEndWarning" | "audioNode" | "themNode">> & {
  /** Peaks of the legs' meters; null for a leg that does not run. */
  peaks?: { you: number | null; them: number | null };
};

export interface ScriptedEngine {
  starts: EngineStartRequest[];
  stops: number;
  continues: number;
  dismissals: number;
  set(values: Settable): void;
  reset(twoSided: boolean): void;
  push(event: LiveEvent): void;
  streamEnded(): void;
  summary(lang: string, text: string): void;
  eventEnd(): void;
  finals(): unknown[];
  trace: { type: string; data: Record<string, unknown> }[];
}

declare global {
  interface Window {
    __engine?: ScriptedEngine;
  }
}

function node(peak: () => number | null): LegNode {
  return { lastPeak: () => peak() ?? 0 };
}

export const scriptedTrace = (type: string, data: Record<string, unknown>) => {
  window.__engine?.trace.push({ type, data });
};

export function useScriptedEngine(deps: EngineDeps): CaptureEngine {
  const [values, setValues] = useState<Settable>({});
  const peaks = useRef<{ you: number | null; them: number | null }>({ you: 0, them: null });
  const script = useRef<ScriptedEngine | null>(null);
  if (script.current === null) {
    const s: ScriptedEngine = {
      starts: [],
      stops: 0,
      continues: 0,
      dismissals: 0,
      trace: window.__engine?.trace ?? [],
      set(v) {
        if (v.peaks) peaks.current = v.peaks;
        setValues((old) => ({ ...old, ...v }));
      },
      reset: (two) => deps.bus.reset(two),
      push: (e) => deps.bus.push(e),
      streamEnded: () => deps.bus.streamEnded(),
      summary: (lang, text) => deps.bus.summary(lang, text),
      eventEnd: () => deps.bus.eventEnd(),
      finals: () => deps.bus.finals(),
    };
    script.current = s;
    window.__engine = s;
  }
  useEffect(() => () => void (window.__engine = undefined), []);
  return useMemo(() => {
    const s = script.current!;
    const { peaks: p, ...rest } = values;
    const them = (p ?? peaks.current).them;
    return {
      ...IDLE_ENGINE_VALUES,
      ...rest,
      start(request) {
        s.starts.push(request);
        setValues((old) => ({ ...old, state: "connecting", eventId: null, error: null }));
      },
      stop: () => void s.stops++,
      continueEvent: () => void s.continues++,
      dismissAutoEndWarning: () => void s.dismissals++,
      audioNode: node(() => peaks.current.you),
      themNode: them === null ? null : node(() => peaks.current.them),
    };
  }, [values]);
}
