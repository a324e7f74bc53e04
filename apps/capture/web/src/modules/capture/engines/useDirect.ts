// The direct engine as the capture session sees it: the engine interface over one DirectEngine.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { DirectEngine } from "./directEngine";
import { startLiveAudio } from "../audio/liveGraph";
import type { CaptureEngine, EngineDeps } from "./engine";

export interface DirectHandle extends CaptureEngine {
  /** The failure value of the last start (the selector maps microphone errors by its name). */
  startFailure: unknown;
}

export function useDirect(deps: EngineDeps): DirectHandle {
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const engineRef = useRef<DirectEngine | null>(null);
  if (engineRef.current === null) {
    engineRef.current = new DirectEngine({
      bus: deps.bus,
      trace: (type, data) => depsRef.current.onTrace(type, data),
      t: (key, params) => depsRef.current.t(key, params),
      startAudio: startLiveAudio,
    });
  }
  const engine = engineRef.current;
  const [values, setValues] = useState(engine.values);
  useEffect(() => {
    const off = engine.subscribe(() => setValues(engine.values));
    setValues(engine.values);
    const onUnload = () => engine.unload();
    window.addEventListener("pagehide", onUnload);
    return () => {
      off();
      window.removeEventListener("pagehide", onUnload);
      engine.unload();
    };
  }, [engine]);
  return useMemo(
    () => ({
      ...values,
      autoEndWarning: null,
      access: null,
      assistEnabled: false,
      startFailure: engine.startFailure,
      start: (request) => void engine.start(request),
      stop: () => engine.stop(),
      continueEvent: () => undefined,
      dismissAutoEndWarning: () => undefined,
    }),
    [values, engine],
  );
}
