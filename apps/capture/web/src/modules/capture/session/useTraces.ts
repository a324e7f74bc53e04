// The capture session's two traces: the application trace for the page's life, and one meeting
// trace from each Start to the next. Every part of the page writes through the sink given here.
import { useCallback, useEffect, useRef } from "preact/hooks";
import type { DiagnosticHandler } from "../../../platform/diagnostics";
import { appTraceName, isGeneralTrace, openTrace, type TraceFile } from "./traceLog";

export type TraceSink = (type: string, data: Record<string, unknown>) => void;

export interface Traces {
  /** Writes one line; settles once it (and every line before it) is written or dropped. */
  writeTrace(type: string, data: Record<string, unknown>): Promise<void>;
  trace: TraceSink;
  /** Closes both traces (at quit); settles once both closing lines are written or dropped. */
  closeTraces(): Promise<void>;
  /** After a failed quit: the traces closed by it are opened again (appending). */
  reopenTraces(): void;
  /** At Start: closes the previous meeting trace and opens the new meeting's. */
  startMeetingTrace(folder: string): void;
  stopMeetingHeartbeat(): void;
}

function openAppTrace(): TraceFile {
  const trace = openTrace(appTraceName(new Date()));
  trace.stopHeartbeat();
  return trace;
}

/** `engineIdle` tells a reopened meeting trace that its meeting is over (no heartbeat then). */
export function useTraces(onTrace: TraceSink | undefined, engineIdle: () => boolean): Traces {
  const appTrace = useRef<TraceFile | null>(null);
  const meetingTrace = useRef<TraceFile | null>(null);
  if (appTrace.current === null) appTrace.current = openAppTrace();
  // Closed at quit and when the page goes away; a quit that fails opens them again (appending).
  const closeTraces = useCallback(() => {
    const closing = [meetingTrace.current?.close(), appTrace.current?.close()];
    meetingTrace.current = null;
    appTrace.current = null;
    return Promise.all(closing).then(() => undefined);
  }, []);
  const meetingTraceName = useRef<string | null>(null);
  const engineIdleRef = useRef(engineIdle);
  engineIdleRef.current = engineIdle;
  const reopenTraces = useCallback(() => {
    if (appTrace.current === null) appTrace.current = openAppTrace();
    if (meetingTrace.current === null && meetingTraceName.current !== null) {
      meetingTrace.current = openTrace(meetingTraceName.current);
      if (engineIdleRef.current()) meetingTrace.current.stopHeartbeat();
    }
  }, []);
  useEffect(() => () => void closeTraces(), [closeTraces]);
  const writeTrace = useCallback((type: string, data: Record<string, unknown>): Promise<void> => {
    let written: Promise<void> | undefined;
    try {
      if (type === "app_version") written = appTrace.current?.log(type, data);
      else if (isGeneralTrace(type)) written = (meetingTrace.current ?? appTrace.current)?.log(type, data);
      else written = meetingTrace.current?.log(type, data);
    } catch {
      /* a reporting failure never disturbs the reporter */
    }
    onTrace?.(type, data);
    return written ?? Promise.resolve();
  }, []);
  const trace = useCallback<TraceSink>((type, data) => void writeTrace(type, data), [writeTrace]);
  const startMeetingTrace = useCallback((folder: string) => {
    void meetingTrace.current?.close();
    meetingTrace.current = openTrace(folder);
    meetingTraceName.current = folder;
  }, []);
  const stopMeetingHeartbeat = useCallback(() => meetingTrace.current?.stopHeartbeat(), []);
  return { writeTrace, trace, closeTraces, reopenTraces, startMeetingTrace, stopMeetingHeartbeat };
}

/**
 * Shell diagnostics go to the trace. The shell waits (briefly) for what its handlers return
 * before it quits: the quit's line, and what the page still holds (`exitFlush`), are written by
 * then, and the traces closed.
 */
export function useShellDiagnostics(
  onDiagnostic: (handler: DiagnosticHandler) => () => void,
  traces: Traces,
  exitFlush: { current: () => Promise<void> },
): void {
  const { writeTrace, reopenTraces, closeTraces } = traces;
  useEffect(
    () =>
      onDiagnostic((r) => {
        if (r.type === "quit_app_failed") reopenTraces();
        const line = writeTrace("shell_" + r.type, r.data ?? {});
        if (r.type === "quit_app") return Promise.all([line, exitFlush.current()]).then(closeTraces);
        return line;
      }),
    [onDiagnostic, writeTrace],
  );
}
