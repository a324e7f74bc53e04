// The engine selector: at every Start it decides whether the meeting runs on the direct engine
// (the back end's own live session) or on the hosted-account engine, fetches the account's server
// and key when needed, presents the active engine through the one engine interface, and turns
// start failures into the texts the user sees.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../../../platform/bridge";
import type { MessageKey, Translate } from "../../../platform/i18n/translator";
import type { CaptureEngine, EngineDeps, EngineStartRequest, UseCaptureEngine } from "./engine";
import { errorName, failureText } from "./directEngine";
import { useDirect, type DirectHandle } from "./useDirect";

const MIC_ERRORS = new Set(["NotAllowedError", "NotFoundError", "NotReadableError"]);

export const PROVIDER_SENTENCES: Record<string, MessageKey> = {
  "Google could not take the meeting right now. Try Start again.": "capture.start.googleBusy",
  "Your company's Google setup does not let Zonte use AI. Ask your IT contact.": "capture.start.googleSetup",
  "Azure could not take the meeting right now. Try Start again.": "capture.start.azureBusy",
  "Your company's Azure setup does not let Zonte use AI. Ask your IT contact.": "capture.start.azureSetup",
};

/** The hosted account's answers to a refused event creation, by HTTP status. */
export const ACCOUNT_STATUS_TEXTS: Record<number, string> = {
  401: "This computer is no longer connected to the Zonte account.",
  402: "Not enough credits to start a meeting. Top up in Billing.",
  403: "The Zonte account is paused.",
};

const ACCOUNT_REFUSALS: Record<string, string> = {
  "Direct mode is off": "direct_off",
  "Only the main window can start a meeting": "not_main",
  "No Zonte account is set up": "no_account",
  "The Zonte account key is missing. Import the setup file again": "no_key",
  "This computer is not connected to the Zonte account. Press Connect in Settings": "not_connected",
  "The account could not be read": "unreadable",
};

/** Account failures the user can act on are shown as they are; any other as "could not reach". */
const ACCOUNT_SHOWN = new Set([
  "The Zonte account key is missing. Import the setup file again",
  "This computer is not connected to the Zonte account. Press Connect in Settings",
  "No Zonte account is set up",
]);

export function accountRefusalReason(text: string): string {
  return ACCOUNT_REFUSALS[text] ?? "other";
}

export function accountFailureText(text: string, t: Translate): string {
  return ACCOUNT_SHOWN.has(text) ? text : t("capture.start.accountUnreachable");
}

export function micTextKey(onWindows: boolean): MessageKey {
  return onWindows ? "capture.start.micWindows" : "capture.start.micMac";
}

const onWindows = () => typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent);

/** A direct start failure as the user sees it. */
export function directErrorText(engineError: string, startFailure: unknown, t: Translate, windows = onWindows()): string {
  const name = errorName(startFailure);
  if (name !== null && MIC_ERRORS.has(name)) return t(micTextKey(windows));
  const key = PROVIDER_SENTENCES[engineError];
  return key ? t(key) : engineError;
}

export type RememberedFailure = "watchdog" | { kind: string; status?: number } | null;

/** A hosted start failure as the user sees it; null when nothing is to be shown. */
export function hostedErrorText(
  remembered: RememberedFailure,
  serverErrorBeforeLive: boolean,
  t: Translate,
  statusTexts: Record<number, string> = ACCOUNT_STATUS_TEXTS,
  windows = onWindows(),
): string | null {
  if (remembered === "watchdog") return t("capture.start.timedOut");
  if (remembered !== null) {
    if (remembered.kind === "http") {
      if (remembered.status === 409) return t("capture.start.alreadyRunning");
      const text = remembered.status !== undefined ? statusTexts[remembered.status] : undefined;
      return text ?? t("capture.start.failed");
    }
    if (MIC_ERRORS.has(remembered.kind)) return t(micTextKey(windows));
    return t("capture.start.failed");
  }
  return serverErrorBeforeLive ? t("capture.start.failed") : null;
}

/**
 * Where the hosted engine plugs in: its hook and the page's account stream record (which server,
 * key and event the page is on).
 */
export interface HostedSeam {
  useHosted: UseCaptureEngine;
  toCloud(): void;
  toAccount(server: string, key: string): void;
  /** A null argument keeps the record's previous value. */
  setEvent(eventId: string | null, access: string | null): void;
  /** Image descriptions may be asked again for the new meeting. */
  resetImageLatch?(): void;
  statusTexts?: Record<number, string>;
}

export interface SelectedEngine extends CaptureEngine {
  noCreditsToStart: boolean;
}

type Mode = "cloud" | "account";

export function makeUseCaptureEngine(seam: HostedSeam): (deps: EngineDeps) => SelectedEngine {
  return function useCaptureEngine(deps: EngineDeps): SelectedEngine {
    const [mode, setMode] = useState<Mode>("cloud");
    const [asking, setAsking] = useState(false);
    const [ownError, setOwnError] = useState<string | null>(null);
    const askingRef = useRef(false);
    const cancel = useRef(false);
    const modeRef = useRef<Mode>("cloud");
    // What the hosted engine's trace says about its start.
    const [remembered, setRemembered] = useState<RememberedFailure>(null);
    const [serverErrorBeforeLive, setServerErrorBeforeLive] = useState(false);
    const hostedWasLive = useRef(false);
    const hostedStateRef = useRef<string>("disconnected");

    const hostedDeps = useMemo<EngineDeps>(
      () => ({
        ...deps,
        onTrace(type, data) {
          if (type === "startup_step") {
            if (data.step === "watchdog") setRemembered("watchdog");
            else if (data.at === "error") {
              setRemembered({ kind: String(data.kind ?? "other"), ...(typeof data.status === "number" ? { status: data.status } : {}) });
            }
          } else if (type === "ws" && data.at === "server_error") {
            const s = hostedStateRef.current;
            if (s !== "live" && s !== "reconnecting" && !hostedWasLive.current) setServerErrorBeforeLive(true);
          }
          deps.onTrace(type, data);
        },
      }),
      [deps],
    );
    const direct: DirectHandle = useDirect(deps);
    const hosted = seam.useHosted(hostedDeps);
    hostedStateRef.current = hosted.state;
    if (hosted.state === "live") hostedWasLive.current = true;
    const directRef = useRef(direct);
    directRef.current = direct;
    const hostedRef = useRef(hosted);
    hostedRef.current = hosted;

    const active = mode === "account" ? hosted : direct;

    const start = useCallback(
      (request: EngineStartRequest) => {
        const current = modeRef.current === "account" ? hostedRef.current : directRef.current;
        if (askingRef.current || current.state !== "disconnected") return;
        askingRef.current = true;
        setAsking(true);
        cancel.current = false;
        setRemembered(null);
        setServerErrorBeforeLive(false);
        hostedWasLive.current = false;
        setOwnError(null);
        const done = () => {
          askingRef.current = false;
          setAsking(false);
        };
        void (async () => {
          try {
            let account = false;
            try {
              const status = (await invoke("ai_status_get")) as { account?: unknown } | null;
              account = status !== null && typeof status === "object" && status.account === true;
            } catch {
              account = false;
            }
            if (cancel.current) return;
            if (!account) {
              seam.toCloud();
              modeRef.current = "cloud";
              setMode("cloud");
              directRef.current.start(request);
              return;
            }
            let answer: unknown;
            try {
              answer = await invoke("zonte_account_get");
            } catch (error) {
              if (cancel.current) return;
              const text = failureText(error);
              deps.onTrace("account_stream", { at: "account_refused", reason: accountRefusalReason(text) });
              setOwnError(accountFailureText(text, deps.t));
              return;
            }
            if (cancel.current) return;
            const a = (answer ?? {}) as { server?: unknown; key?: unknown };
            if (typeof a.server !== "string" || a.server === "" || typeof a.key !== "string" || a.key === "") {
              deps.onTrace("account_stream", { at: "account_refused", reason: "other" });
              setOwnError(deps.t("capture.start.accountUnreachable"));
              return;
            }
            seam.toAccount(a.server, a.key);
            seam.resetImageLatch?.();
            modeRef.current = "account";
            setMode("account");
            hostedRef.current.start({
              ...request,
              baseUrl: a.server,
              customerToken: a.key,
              targetLanguages: [],
              pipeline: "meeting",
            });
          } finally {
            done();
          }
        })();
      },
      [deps],
    );

    const stop = useCallback(() => {
      if (askingRef.current) {
        cancel.current = true;
        return;
      }
      (modeRef.current === "account" ? hostedRef.current : directRef.current).stop();
    }, []);

    // The hosted engine's event and caption-stream token go to the account stream record; an event
    // without a token cannot be followed, so that meeting is stopped at once.
    useEffect(() => {
      if (mode !== "account") return;
      if (hosted.eventId !== null || hosted.access !== null) seam.setEvent(hosted.eventId, hosted.access);
    }, [mode, hosted.eventId, hosted.access]);
    const stoppedForNoAccess = useRef<string | null>(null);
    useEffect(() => {
      if (mode !== "account" || hosted.eventId === null || hosted.access !== null) return;
      if (stoppedForNoAccess.current === hosted.eventId) return;
      stoppedForNoAccess.current = hosted.eventId;
      deps.onTrace("account_stream", { at: "no_access" });
      hostedRef.current.stop();
      setOwnError(deps.t("capture.start.failed"));
    }, [mode, hosted.eventId, hosted.access, deps]);

    const statusTexts = seam.statusTexts ?? ACCOUNT_STATUS_TEXTS;
    let error: string | null = ownError;
    if (error === null) {
      if (mode === "account") {
        if (hosted.error !== null) error = hostedErrorText(remembered, serverErrorBeforeLive, deps.t, statusTexts);
      } else if (direct.error !== null) {
        error = directErrorText(direct.error, direct.startFailure, deps.t);
      }
    }

    return useMemo(
      () => ({
        ...active,
        state: asking ? "connecting" : active.state,
        warning: mode === "account" ? null : direct.warning,
        error,
        noCreditsToStart: error !== null && error === statusTexts[402],
        start,
        stop,
      }),
      [active, asking, mode, direct.warning, error, statusTexts, start, stop],
    );
  };
}
