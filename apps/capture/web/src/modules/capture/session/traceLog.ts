// The page's diagnostic traces under Documents/Zonte/logs: one JSON object per line, appended in
// the order logged. One application trace per day and one trace per meeting, named like its
// folder. Writing never fails toward the caller: a lost line only counts as dropped.
import { appendText, makeFolder } from "../folder/folderWrites";

export const LOGS_FOLDER = "Zonte/logs";
export const HEARTBEAT_MS = 60_000;

export interface TraceIo {
  makeFolder(path: string): Promise<void>;
  appendText(path: string, text: string): Promise<void>;
}

const FS_IO: TraceIo = { makeFolder, appendText };

export interface TraceFile {
  /** Settles (never fails) once this line and every line before it are written or dropped. */
  log(type: string, data?: Record<string, unknown>): Promise<void>;
  stopHeartbeat(): void;
  close(): Promise<void>;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "app_" + the local date, the application trace's name. */
export function appTraceName(day: Date): string {
  return `app_${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`;
}

/** One trace line: {"t", "type", "data"} compact, "data" left out when there is none. */
export function traceLine(t: number, type: string, data?: Record<string, unknown>): string {
  const record: Record<string, unknown> = { t: new Date(t).toISOString(), type };
  if (data !== undefined) record.data = data;
  return JSON.stringify(record) + "\n";
}

export function openTrace(name: string, clock: () => number = Date.now, heartbeatMs = HEARTBEAT_MS, io: TraceIo = FS_IO): TraceFile {
  const path = `${LOGS_FOLDER}/${name}.jsonl`;
  const openedAt = clock();
  let dropped = 0;
  let chain: Promise<void> = io.makeFolder(LOGS_FOLDER).catch(() => void dropped++);
  let heartbeat: ReturnType<typeof setInterval> | null = null;

  const log = (type: string, data?: Record<string, unknown>) => {
    let line: string;
    try {
      line = traceLine(clock(), type, data);
    } catch {
      dropped++;
      return chain;
    }
    chain = chain.then(() => io.appendText(path, line)).catch(() => void dropped++);
    return chain;
  };
  const stopHeartbeat = () => {
    if (heartbeat !== null) clearInterval(heartbeat);
    heartbeat = null;
  };
  heartbeat = setInterval(() => {
    const data: Record<string, unknown> = { upSeconds: Math.round((clock() - openedAt) / 1000) };
    if (dropped > 0) data.droppedLines = dropped;
    void log("heartbeat", data);
  }, heartbeatMs);
  void log("session_start", { sessionName: name });
  return {
    log,
    stopHeartbeat,
    close() {
      stopHeartbeat();
      // The count is read when the earlier lines are done, so their failures are in it.
      const t = clock();
      chain = chain.then(() => io.appendText(path, traceLine(t, "trace_closed", dropped > 0 ? { droppedLines: dropped } : undefined))).catch(() => void dropped++);
      return chain;
    },
  };
}

// Lines that belong to no meeting in particular: they go to the meeting trace while one is open,
// else to the application trace.
const GENERAL_TYPES = new Set([
  "storage_sync", "sync_sweep_start", "upload", "camera", "screenshot", "hotkey", "panel_visual", "vision_latch_reset",
]);

export function isGeneralTrace(type: string): boolean {
  return GENERAL_TYPES.has(type) || type.startsWith("shell_");
}
