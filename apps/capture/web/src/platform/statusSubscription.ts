// Following a status area (sign-in, calendar): listen first, only then ask the status command, and
// drop the command's answer once an event has arrived, since an event is always newer.
import type { BridgeEvent, Unlisten } from "./bridge";
import type { Diagnostic } from "./diagnostics";

export interface StatusSubscriptionDeps {
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<Unlisten>;
  invoke(cmd: string, args?: object): Promise<unknown>;
  report(record: Diagnostic): unknown;
}

export interface StatusArea<T> {
  event: string;
  command: string;
  failureType: string;
  /** Payloads that are not a status of this area are ignored. */
  accept(payload: unknown): payload is T;
  apply(status: T): void;
}

/** Starts following; the returned operation stops it (also before the registration resolved). */
export function subscribeStatus<T>(deps: StatusSubscriptionDeps, area: StatusArea<T>): () => void {
  let stopped = false;
  let eventSeen = false;
  let off: Unlisten | undefined;

  deps
    .listen(area.event, (e) => {
      if (stopped || !area.accept(e.payload)) return;
      eventSeen = true;
      area.apply(e.payload);
    })
    .then(
      (unlisten) => {
        if (stopped) {
          unlisten();
          return;
        }
        off = unlisten;
        deps.invoke(area.command, {}).then(
          (answer) => {
            if (stopped || eventSeen || !area.accept(answer)) return;
            area.apply(answer);
          },
          (error) => {
            if (stopped) return;
            deps.report({ type: area.failureType, data: { command: area.command, error } });
          },
        );
      },
      (error) => {
        if (!stopped) deps.report({ type: area.failureType, data: { command: "listen", error } });
      },
    );

  return () => {
    stopped = true;
    off?.();
  };
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
