// AI readiness: whether Start is offered, and the hint shown on it when it is not.
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listenWhileMounted } from "../../../platform/bridge";
import type { MessageKey } from "../../../platform/i18n/translator";

export interface AiReadiness {
  ready: boolean;
  account: boolean;
  notReadyHintKey: MessageKey;
}

export const NOT_READY: AiReadiness = { ready: false, account: false, notReadyHintKey: "capture.setup.aiNotReadyTitle" };

/** Reads an ai_status_get answer; anything that is not an object counts as not ready. */
export function readinessOf(answer: unknown): AiReadiness {
  if (answer === null || typeof answer !== "object") return NOT_READY;
  const a = answer as { ready?: unknown; account?: unknown; reason?: unknown };
  const ready = a.ready === true;
  const reason = typeof a.reason === "string" ? a.reason : null;
  let notReadyHintKey: MessageKey = "capture.setup.aiNotReadyTitle";
  if (!ready && reason !== null) {
    if (reason === "Sign in in Settings to use AI") notReadyHintKey = "capture.setup.aiSignInTitle";
    else if (reason.startsWith("Add the Google Cloud project")) notReadyHintKey = "capture.setup.aiProjectTitle";
    else if (reason.startsWith("ai.json:")) notReadyHintKey = "capture.setup.aiProjectInvalidTitle";
  }
  return { ready, account: a.account === true, notReadyHintKey };
}

/**
 * Asks ai_status_get at mount, when the window gains focus and on every "login:status"; only the
 * newest request's answer counts. A status other than "signedIn" disables Start at once.
 */
export function useAiStatus(): AiReadiness {
  const [value, setValue] = useState<AiReadiness>(NOT_READY);
  const latest = useRef(0);
  useEffect(() => {
    let mounted = true;
    const ask = () => {
      const n = ++latest.current;
      invoke("ai_status_get").then(
        (answer) => {
          if (mounted && n === latest.current) setValue(readinessOf(answer));
        },
        () => {
          if (mounted && n === latest.current) setValue(NOT_READY);
        },
      );
    };
    ask();
    window.addEventListener("focus", ask);
    const off = listenWhileMounted<{ status?: unknown }>("login:status", (e) => {
      if (e.payload?.status !== "signedIn") setValue(NOT_READY);
      ask();
    });
    return () => {
      mounted = false;
      window.removeEventListener("focus", ask);
      off();
    };
  }, []);
  return value;
}
