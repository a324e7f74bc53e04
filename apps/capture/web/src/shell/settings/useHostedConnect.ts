// The hosted-account connection as the shell keeps it: its status, the running connect or
// disconnect and the last failure. It lives with the shell, not with the Settings dialog, so a
// connect that is still waiting for the browser is shown again when the dialog is reopened.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../platform/bridge";
import { isRecord } from "../../platform/statusSubscription";
import type { LoginStatus } from "../account";

export interface ConnectStatus {
  site?: string | null;
  connected?: boolean;
  connecting?: boolean;
}

export type HostedAction = "connect" | "disconnect";

export interface HostedConnect {
  /** Absent outside hosted-account mode and while no answer has come. */
  status: ConnectStatus | undefined;
  action: HostedAction | undefined;
  failure: { text: string; action: HostedAction } | undefined;
  /** Only one of connect and disconnect runs at a time; a press while one runs is ignored. */
  run(which: HostedAction): Promise<void>;
  cancel(): void;
}

type Report = (type: string, data: Record<string, unknown>) => void;

const failureText = (e: unknown) => (typeof e === "string" ? e : isRecord(e) && typeof e.message === "string" ? e.message : String(e));

export function hostedAccountSetup(login: LoginStatus | undefined): boolean {
  return login?.direct === true && login.setup?.state === "account";
}

export function useHostedConnect(login: LoginStatus | undefined, report: Report): HostedConnect {
  const [status, setStatus] = useState<ConnectStatus>();
  const [action, setAction] = useState<HostedAction>();
  const [failure, setFailure] = useState<HostedConnect["failure"]>();
  const running = useRef(false);
  const reportRef = useRef(report);
  reportRef.current = report;
  const hosted = hostedAccountSetup(login);

  // Asked for when hosted-account mode begins and again after every new sign-in status.
  useEffect(() => {
    if (!hosted) return setStatus(undefined);
    let alive = true;
    invoke("zonte_connect_status_get").then(
      (a) => alive && setStatus(isRecord(a) ? (a as ConnectStatus) : undefined),
      (error) => {
        if (!alive) return;
        setStatus(undefined);
        reportRef.current("login_failed", { command: "zonte_connect_status_get", error });
      },
    );
    return () => {
      alive = false;
    };
  }, [login]);

  const run = useCallback(async (which: HostedAction) => {
    if (running.current) return;
    running.current = true;
    setAction(which);
    setFailure(undefined);
    const command = which === "connect" ? "zonte_connect" : "zonte_disconnect";
    try {
      const answer = await invoke(command);
      if (isRecord(answer)) setStatus(answer as ConnectStatus);
    } catch (error) {
      setFailure({ text: failureText(error), action: which });
      reportRef.current("login_failed", { command, error });
    } finally {
      running.current = false;
      setAction(undefined);
    }
  }, []);

  const cancel = useCallback(() => {
    invoke("zonte_connect_cancel").catch((error) => reportRef.current("login_failed", { command: "zonte_connect_cancel", error }));
  }, []);

  return { status: hosted ? status : undefined, action, failure, run, cancel };
}
