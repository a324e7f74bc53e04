// Built only into the page-test build (vite --mode e2e): an engine that a browser test scripts
// through window.__engine. It records starts and stops, takes any engine values the test sets, and
// feeds the page's local caption bus as the direct engine does.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { LiveEvent } from "./captions";
import { pcmFrame } from "../recorder/pcmTestSignal";
import { IDLE_ENGINE_VALUES, type CaptureEngine, type EngineDeps, type EngineStartRequest, type LegNode } from "./engine";

type Settable = Partial<Omit<CaptureEngine, "start" | "stop" | "continueEvent" | "dismissAutoEndWarning" | "audioNode" | "themNode">> & {
  /** Peaks of the legs' meters; null for a leg that does not run. */
  peaks?: { you: number | null; them: number | null };
  /** The legs' nodes send generated sound to a recorder attached from now on. */
  tone?: boolean;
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

/**
 * A leg's node as the audio graph's 24 kHz node behaves toward the recorder: once a recorder port
 * is attached, it posts a generated 20 ms frame (480 samples, 16-bit) per 20 ms of real time.
 */
function node(peak: () => number | null, seed: number, tone: () => boolean): LegNode {
  let stop: (() => void) | null = null;
  return {
    lastPeak: () => peak() ?? 0,
    attachRecorderPort(port) {
      stop?.();
      stop = null;
      // Sound only for the tests that record it: the others may run the page clock far ahead.
      if (!tone()) return;
      const began = performance.now();
      let sent = 0;
      const id = setInterval(() => {
        const due = Math.floor((performance.now() - began) / 20);
        for (; sent < due; sent++) {
          const frame = pcmFrame(sent, seed);
          port.postMessage(frame, [frame]);
        }
      }, 40);
      stop = () => {
        clearInterval(id);
        port.close();
      };
    },
  };
}

export const scriptedTrace = (type: string, data: Record<string, unknown>) => {
  window.__engine?.trace.push({ type, data });
};

export function useScriptedEngine(deps: EngineDeps): CaptureEngine {
  const [values, setValues] = useState<Settable>({});
  const peaks = useRef<{ you: number | null; them: number | null }>({ you: 0, them: null });
  const script = useRef<ScriptedEngine | null>(null);
  // The same two nodes for the page's whole life, as one audio graph would keep them.
  const nodes = useRef<{ you: LegNode; them: LegNode } | null>(null);
  const tone = useRef(false);
  nodes.current ??= { you: node(() => peaks.current.you, 1, () => tone.current), them: node(() => peaks.current.them, 2, () => tone.current) };
  if (script.current === null) {
    const s: ScriptedEngine = {
      starts: [],
      stops: 0,
      continues: 0,
      dismissals: 0,
      trace: window.__engine?.trace ?? [],
      set(v) {
        if (v.peaks) peaks.current = v.peaks;
        if (v.tone !== undefined) tone.current = v.tone;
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
    const { peaks: p, tone: _tone, ...rest } = values;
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
      audioNode: nodes.current!.you,
      themNode: them === null ? null : nodes.current!.them,
    };
  }, [values]);
}
