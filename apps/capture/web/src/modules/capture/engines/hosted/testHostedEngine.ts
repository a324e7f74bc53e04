// Built only into the page-test build (vite --mode e2e, page address "?engine=hosted"): the hosted
// engine with a scripted sound source in place of the microphone and the computer's sound, and the
// account step of a hosted Start (server and key from zonte_account_get) that the engine selector
// does in the program. Browser tests read and steer it through window.__hosted.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../../../../platform/bridge";
import type { CaptureEngine, EngineDeps, EngineStartRequest, MicMute } from "../engine";
import { accountStream, accountStreamOps } from "./accountStream";
import type { HostedAudioGraph, HostedAudioRequest, HostedAudioSource, PcmLeg } from "./audioSource";
import { makeUseRelay } from "./useRelay";

export interface HostedScript {
  /** Error name the next sound set-up fails with ("NotAllowedError", ...), once. */
  failNextOpen: string | null;
  /** Holds the next sound set-up until release() is called. */
  holdNextOpen: boolean;
  release(): void;
  opens: { twoSided: boolean }[];
  cleanups: number;
  /** Frames handed to an attached port, per side. */
  framesSent: { you: number; them: number };
  mute(muted: boolean): void;
  trace: { type: string; data: Record<string, unknown> }[];
  record(): unknown;
}

declare global {
  interface Window {
    __hosted?: HostedScript;
  }
}

const FRAME_BYTES = 960;

function fakeLeg(side: "you" | "them", peak: number, script: () => HostedScript | undefined): PcmLeg & { stop(): void } {
  let port: MessagePort | null = null;
  let n = 0;
  const timer = setInterval(() => {
    if (!port) return;
    const frame = new Int16Array(FRAME_BYTES / 2);
    for (let i = 0; i < frame.length; i++) frame[i] = Math.round(Math.sin((n * frame.length + i) / 8) * 8000);
    n++;
    port.postMessage(frame.buffer, [frame.buffer]);
    const s = script();
    if (s) s.framesSent[side]++;
  }, 20);
  return {
    lastPeak: () => peak,
    attachPcmPort(p) {
      port?.close();
      port = p;
    },
    stop() {
      clearInterval(timer);
      port?.close();
      port = null;
    },
  };
}

/** Two 24 kHz sides that send a tone every 20 ms once a port is attached. */
export const scriptedAudio: HostedAudioSource = {
  async open(r: HostedAudioRequest): Promise<HostedAudioGraph> {
    const s = window.__hosted!;
    s.opens.push({ twoSided: r.twoSided });
    r.step("pcm_worklet", "enter");
    if (s.holdNextOpen) {
      s.holdNextOpen = false;
      await new Promise<void>((resolve) => (s.release = resolve));
    }
    r.step("pcm_worklet", "ok");
    r.step("getusermedia", "enter");
    const failure = s.failNextOpen;
    s.failNextOpen = null;
    if (failure) throw new DOMException("scripted failure", failure);
    r.step("getusermedia", "ok");
    const you = fakeLeg("you", 0.5, () => window.__hosted);
    const them = r.twoSided ? fakeLeg("them", 0.25, () => window.__hosted) : null;
    let mute: MicMute = { muted: false, closedMs: 0, since: null };
    s.mute = (muted) => {
      const now = Date.now();
      mute = muted
        ? { ...mute, muted: true, since: mute.since ?? now }
        : { muted: false, closedMs: mute.closedMs + (mute.since === null ? 0 : now - mute.since), since: null };
      r.onMicMute(mute);
    };
    let done = false;
    return {
      you,
      them,
      cleanup() {
        if (done) return;
        done = true;
        s.cleanups++;
        you.stop();
        them?.stop();
      },
    };
  },
};

const useRelay = /* @__PURE__ */ makeUseRelay({ audio: scriptedAudio });

export const hostedTrace = (type: string, data: Record<string, unknown>) => {
  window.__hosted?.trace.push({ type, data });
};

export function useHostedTestEngine(deps: EngineDeps): CaptureEngine {
  if (!window.__hosted) {
    window.__hosted = {
      failNextOpen: null,
      holdNextOpen: false,
      release: () => undefined,
      opens: [],
      cleanups: 0,
      framesSent: { you: 0, them: 0 },
      mute: () => undefined,
      trace: [],
      record: () => accountStream.get(),
    };
  }
  const relay = useRelay(deps);
  const [asking, setAsking] = useState(false);
  const [accountError, setAccountError] = useState<string | null>(null);
  const relayRef = useRef(relay);
  relayRef.current = relay;
  useEffect(() => {
    if (accountStream.get().mode === "account") accountStreamOps.setEvent(relay.eventId, relay.access);
  }, [relay.eventId, relay.access]);
  return useMemo(
    () => ({
      ...relay,
      state: asking ? "connecting" : relay.state,
      // As the engine selector does for a hosted account: server warnings are traced, not shown.
      warning: null,
      error: accountError ?? relay.error,
      start(request: EngineStartRequest) {
        if (asking || relayRef.current.state !== "disconnected") return;
        setAsking(true);
        setAccountError(null);
        invoke<{ server?: unknown; key?: unknown }>("zonte_account_get").then(
          (a) => {
            setAsking(false);
            if (typeof a?.server !== "string" || typeof a?.key !== "string" || !a.server || !a.key) {
              setAccountError(deps.t("capture.start.accountUnreachable"));
              return;
            }
            accountStreamOps.toAccount(a.server, a.key);
            relayRef.current.start({ ...request, baseUrl: a.server, customerToken: a.key, targetLanguages: [], pipeline: "meeting" });
          },
          () => {
            setAsking(false);
            setAccountError(deps.t("capture.start.accountUnreachable"));
          },
        );
      },
    }),
    [relay, asking, accountError],
  );
}
