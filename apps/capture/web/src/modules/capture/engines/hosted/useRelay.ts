// The hosted-account engine as a hook with the engine interface of the capture session.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { CaptureEngine, EngineDeps, UseCaptureEngine } from "../engine";
import type { HostedAudioSource } from "./audioSource";
import { accountStream as pageAccountStream, type AccountStream } from "./accountStream";
import { accountBalance as pageBalance, readBalance, type BalanceStore } from "./balance";
import { RelayController } from "./relayController";
import { spawnRelayWorker, type SpawnWorker } from "./relayTransport";

export interface RelayEngineOptions {
  /** The meeting's sound, one 24 kHz frame source per side. */
  audio: HostedAudioSource;
  spawn?: SpawnWorker;
  record?: AccountStream;
  balance?: BalanceStore;
}

/** Builds the hosted engine hook (`useRelay`) around an audio source. */
export function makeUseRelay(options: RelayEngineOptions): UseCaptureEngine {
  const record = options.record ?? pageAccountStream;
  const balance = options.balance ?? pageBalance;
  return function useRelay(deps: EngineDeps): CaptureEngine {
    const depsRef = useRef(deps);
    depsRef.current = deps;
    const controllerRef = useRef<RelayController | null>(null);
    const [, setTick] = useState(0);
    if (controllerRef.current === null) {
      controllerRef.current = new RelayController({
        audio: options.audio,
        spawn: options.spawn ?? spawnRelayWorker,
        trace: (type, data) => depsRef.current.onTrace(type, data),
        text: (which) => depsRef.current.t(which === "timedOut" ? "capture.start.timedOut" : "capture.start.failed"),
        onEventCreated: (answer, at) => {
          // Only a meeting of the hosted account carries its balance.
          if (record.get().mode === "account") balance.set(readBalance(answer, at));
        },
        onChange: () => setTick((n) => n + 1),
      });
    }
    const controller = controllerRef.current;
    useEffect(() => {
      const unload = () => controller.unload();
      window.addEventListener("pagehide", unload);
      return () => {
        window.removeEventListener("pagehide", unload);
        controller.unload();
      };
    }, [controller]);
    const snap = controller.snapshot;
    return useMemo(
      () => ({
        ...snap,
        start: (request) => controller.start(request),
        stop: () => controller.stop(),
        continueEvent: () => controller.continueEvent(),
        dismissAutoEndWarning: () => controller.dismissAutoEndWarning(),
      }),
      [snap, controller],
    );
  };
}
