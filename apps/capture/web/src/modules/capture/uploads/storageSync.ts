// When finished meeting folders go to the company's storage: a sweep shortly after the page
// starts, and the current meeting's folder when it is over and again for each late summary.
import { useCallback, useEffect, useRef } from "preact/hooks";
import { invoke } from "../../../platform/bridge";

export type SyncStatus = "idle" | "syncing" | "synced" | "partial" | "off";

export interface SyncResult {
  status: "synced" | "partial" | "off" | "skipped";
  code?: string | null;
}

export const SWEEP_DELAY_MS = 3_000;

/** The shown status for a folder sync's result; no result (the command failed) is "partial". */
export function shownStatus(result: SyncResult | null): SyncStatus {
  if (result === null) return "partial";
  if (result.status === "off") return "off";
  if (result.status === "partial") return "partial";
  return "synced";
}

type Trace = (type: string, data: Record<string, unknown>) => void;

/**
 * The step before a folder sync: the notes are flushed while the image descriptions settle, then
 * "meeting.json" is amended with the settled list, so the uploaded file carries the descriptions'
 * final states. A failed notes flush does not keep the list out of the file.
 */
export async function prepareFolder<T>(steps: {
  flushNotes(): Promise<unknown>;
  settleImages(): Promise<readonly T[]>;
  amendImages(settled: readonly T[]): Promise<unknown>;
}): Promise<void> {
  const [, settled] = await Promise.allSettled([steps.flushNotes(), steps.settleImages()]);
  if (settled.status === "fulfilled") await steps.amendImages(settled.value);
}

export interface StorageSync {
  /** The immediate sync of a folder (an imported upload): no step before, no "syncing". */
  syncFolderNow(folder: string): Promise<void>;
}

/** On when configured and signed in and not latched; a latch shows "off"; a failure counts as off. */
async function syncOn(setStatus: (s: SyncStatus) => void): Promise<boolean> {
  try {
    const s = await invoke<{ configured?: unknown; signedIn?: unknown; latched?: unknown }>("storage_sync_status");
    const latched = typeof s?.latched === "string";
    if (latched) setStatus("off");
    return s?.configured === true && s?.signedIn === true && !latched;
  } catch {
    return false;
  }
}

async function syncResult(cmd: string, args: object): Promise<SyncResult | null> {
  try {
    const r = await invoke<SyncResult>(cmd, args);
    return r !== null && typeof r === "object" && typeof r.status === "string" ? r : null;
  } catch {
    return null;
  }
}

export function useStorageSync(
  folderName: string | null,
  meetingOver: boolean,
  summaries: number,
  trace: Trace,
  beforeSync: (folder: string) => Promise<unknown>,
  setStatus: (status: SyncStatus) => void,
): StorageSync {
  const live = useRef(true);
  const set = useCallback((s: SyncStatus) => {
    if (live.current) setStatus(s);
  }, []);
  const folderRef = useRef(folderName);
  folderRef.current = folderName;
  const beforeRef = useRef(beforeSync);
  beforeRef.current = beforeSync;
  const traceRef = useRef(trace);
  traceRef.current = trace;

  useEffect(() => {
    live.current = true;
    const timer = setTimeout(async () => {
      const enabled = await syncOn(set);
      traceRef.current("sync_sweep_start", { enabled });
      if (!enabled) return;
      const r = await syncResult("storage_sync_sweep", { exclude: folderRef.current });
      traceRef.current("storage_sync", { status: r?.status ?? "error", code: r?.code ?? null });
      if (r?.status === "off") set("off");
    }, SWEEP_DELAY_MS);
    return () => {
      live.current = false;
      clearTimeout(timer);
    };
  }, []);

  // One folder sync at a time; a request during one runs once more after it.
  const running = useRef(false);
  const again = useRef(false);
  const syncCurrent = useCallback(async () => {
    if (running.current) {
      again.current = true;
      return;
    }
    running.current = true;
    try {
      do {
        again.current = false;
        const folder = folderRef.current;
        if (folder === null || !(await syncOn(set))) continue;
        set("syncing");
        await beforeRef.current(folder).catch(() => undefined);
        const r = await syncResult("storage_sync_folder", { folder });
        traceRef.current("storage_sync", { status: r?.status ?? "error", code: r?.code ?? null });
        set(shownStatus(r));
      } while (again.current && live.current);
    } finally {
      running.current = false;
    }
  }, []);

  useEffect(() => {
    if (meetingOver && folderName !== null) void syncCurrent();
  }, [meetingOver, summaries, folderName === null]);

  const syncFolderNow = useCallback(async (folder: string) => {
    if (!(await syncOn(set))) return;
    const r = await syncResult("storage_sync_folder", { folder });
    traceRef.current("storage_sync", { status: r?.status ?? "error", code: r?.code ?? null });
    if (r?.status === "off") set("off");
  }, []);

  return { syncFolderNow };
}
