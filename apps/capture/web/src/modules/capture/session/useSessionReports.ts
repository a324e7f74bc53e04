// What the Capture module tells the rest of the page: its status to the shell (and the same facts
// to the trace), the current meeting on the shell's meeting bus, and the computer's sound status
// into the trace while a meeting folder exists.
import { useEffect } from "preact/hooks";
import { listenWhileMounted } from "../../../platform/bridge";
import type { ShellServices } from "../../../platform/shellServices";
import type { SyncStatus } from "../uploads/storageSync";
import type { SessionDerived } from "./session";
import type { TraceSink } from "./useTraces";

/** A "meeting:system_status" payload as a trace record: JSON text is parsed when it parses. */
export function systemAudioRecord(payload: unknown): Record<string, unknown> {
  let value = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      value = payload;
    }
  }
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : { payload: value };
}

export interface SessionReportInputs {
  d: SessionDerived;
  statusLabel: string | null;
  stopLabel: string | null;
  stop(): void;
  rollupDone: boolean;
  syncStatus: SyncStatus;
  streamId: string | null;
  startedAt: number | null;
  assistEnabled: boolean;
}

export function useSessionReports(
  shell: Pick<ShellServices, "reportStatus" | "meeting">,
  inputs: SessionReportInputs,
  trace: TraceSink,
): void {
  const { d, statusLabel, stopLabel, stop, rollupDone, syncStatus, streamId, startedAt, assistEnabled } = inputs;
  useEffect(() => {
    shell.reportStatus({
      busy: d.busy,
      label: statusLabel ?? undefined,
      pending: d.starting,
      gatewayLocked: d.streamEnabled,
      stop,
      stopLabel: stopLabel ?? undefined,
    });
  }, [d.busy, statusLabel, d.starting, d.streamEnabled, stopLabel, shell.reportStatus, stop]);
  useEffect(() => {
    trace("status", {
      busy: d.busy,
      label: statusLabel,
      gatewayLocked: d.streamEnabled,
      draining: d.draining,
      rollupDone,
      syncStatus,
    });
  }, [d.busy, statusLabel, d.streamEnabled, d.draining, rollupDone, syncStatus, trace]);

  useEffect(() => {
    if (d.streamEnabled && streamId !== null && d.folderName !== null && startedAt !== null) {
      shell.meeting.setCurrent({
        eventId: streamId,
        folderName: d.folderName,
        startedAt: new Date(startedAt).toISOString(),
        assistEnabled,
      });
    } else shell.meeting.setCurrent(undefined);
  }, [d.streamEnabled, streamId, d.folderName, startedAt, assistEnabled, shell.meeting]);

  const hasFolder = d.folderName !== null && startedAt !== null;
  useEffect(() => {
    if (!hasFolder) return;
    return listenWhileMounted("meeting:system_status", (e) => trace("system_audio", systemAudioRecord(e.payload)));
  }, [hasFolder, trace]);
}
