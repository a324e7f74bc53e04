// The writers of a meeting folder that follow the captions and the meeting's facts:
// "transcript.txt" (appended line by line) and "meeting.json" (debounced, final and amended
// whole-file writes, each through a ".tmp" file and a rename).
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import type { CaptionsState, HistoryLine } from "../engines/captions";
import { appendText, folderPath, makeFolder, MEETINGS_FOLDER, replaceText, WriteChain } from "./folderWrites";
import { metadataText, stampedLine, type MeetingMetadata } from "./meetingFiles";
import { meetingFolderName } from "../session/session";

export type SaveTrace = (type: string, data: Record<string, unknown>) => void;

const safeTrace = (trace: SaveTrace, type: string, data: Record<string, unknown>) => {
  try {
    trace(type, data);
  } catch {
    /* a reporting failure never disturbs the writer */
  }
};

export interface FolderTarget {
  seed: string;
  startedAt: number | null;
  /** 2, 3, … for a second meeting with the same name in the same second. */
  copy?: number;
}

const folderKey = (t: FolderTarget) => (t.startedAt === null ? null : meetingFolderName(t.seed, new Date(t.startedAt), t.copy));

interface TranscriptWriter {
  key: string;
  folder: string;
  path: string;
  created: boolean;
  headerDone: boolean;
  errors: number;
  chain: WriteChain;
  taken: WeakSet<HistoryLine>;
}

/**
 * Appends one stamped line per final caption to the folder's "transcript.txt", the header before
 * the first one. Gives the transcript's path once a line is on disk.
 */
export function useTranscriptSave(
  captions: CaptionsState,
  target: FolderTarget,
  active: boolean,
  header: () => string,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
): string | null {
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const writer = useRef<TranscriptWriter | null>(null);
  const headerRef = useRef(header);
  headerRef.current = header;
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const key = folderKey(target);

  useEffect(() => {
    if (!active || key === null) return;
    const w0 = writer.current;
    if (!w0 || w0.key !== key) {
      const folder = folderPath(key, root);
      writer.current = {
        key,
        folder,
        path: `${folder}/transcript.txt`,
        created: false,
        headerDone: false,
        errors: 0,
        chain: new WriteChain(),
        taken: new WeakSet(),
      };
      setSavedPath(null);
    }
    const w = writer.current!;
    for (const line of captions.history) {
      if (line.kind !== "source" || line.text.trim() === "" || w.taken.has(line)) continue;
      w.taken.add(line);
      const text = stampedLine(line.text, new Date(), line.speaker);
      void w.chain.queue(async () => {
        try {
          if (!w.created) {
            await makeFolder(w.folder);
            w.created = true;
          }
          if (!w.headerDone) {
            const h = headerRef.current();
            if (h !== "") await appendText(w.path, h);
            w.headerDone = true;
          }
          await appendText(w.path, text);
          if (writer.current === w) setSavedPath(w.path);
        } catch (error) {
          w.taken.delete(line);
          console.error("[useTranscriptSave] write failed:", error);
          if (++w.errors === 1) safeTrace(traceRef.current, "save", { what: "transcript", at: "error", stage: "write" });
        }
      });
    }
  }, [captions.history, active, key, root]);

  return savedPath;
}

export interface FinalFields {
  endedAt: string;
  durationSeconds: number;
  micMutedSeconds: number;
}

interface MetaWriter {
  folder: string;
  path: string;
  created: boolean;
  errors: number;
  chain: WriteChain;
}

export const METADATA_DEBOUNCE_MS = 500;

/**
 * Keeps "meeting.json" of the current meeting: 500 ms after the last change while active, once
 * more with the final fields when it stops being active, and on amend afterwards.
 */
export function useMeetingMetadataSave(
  metadata: MeetingMetadata,
  target: FolderTarget,
  active: boolean,
  finalFields: () => FinalFields,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
): { amend(fields: Partial<MeetingMetadata>, folderName?: string): Promise<void>; flush(): Promise<void> } {
  const current = useRef<MetaWriter | null>(null);
  const last = useRef<{ writer: MetaWriter; metadata: MeetingMetadata; text: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const metaRef = useRef(metadata);
  metaRef.current = metadata;
  const finalRef = useRef(finalFields);
  finalRef.current = finalFields;
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const key = folderKey(target);
  const text = metadataText(metadata);

  const queue = useCallback((w: MetaWriter, m: MeetingMetadata, t: string) => {
    last.current = { writer: w, metadata: m, text: t };
    return w.chain.queue(async () => {
      try {
        if (!w.created) {
          await makeFolder(w.folder);
          w.created = true;
        }
        await replaceText(w.path, t);
      } catch (error) {
        console.error("[useMeetingMetadataSave] write failed:", error);
        if (++w.errors === 1) safeTrace(traceRef.current, "save", { what: "meeting_json", at: "error", stage: "write" });
      }
    });
  }, []);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  // Activation, and the final write when the meeting stops being active.
  useEffect(() => {
    if (active && key !== null) {
      if (!current.current || current.current.folder !== folderPath(key, root)) {
        const folder = folderPath(key, root);
        current.current = { folder, path: `${folder}/meeting.json`, created: false, errors: 0, chain: new WriteChain() };
      }
      return;
    }
    const w = current.current;
    if (!w) return;
    cancelTimer();
    current.current = null;
    const m = { ...metaRef.current, ...finalRef.current() };
    void queue(w, m, metadataText(m));
  }, [active, key, root, queue]);

  // Debounced writes: every change of the text (and the activation) restarts the timer.
  useEffect(() => {
    if (!active || current.current === null) return;
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      const w = current.current;
      if (w) void queue(w, metaRef.current, metadataText(metaRef.current));
    }, METADATA_DEBOUNCE_MS);
  }, [text, active, key, queue]);

  // The page going away (or the program quitting): the latest composition is queued at once.
  const flush = useCallback(() => {
    const w = current.current;
    if (!w) return Promise.resolve();
    const pending = timer.current !== null;
    cancelTimer();
    const t = metadataText(metaRef.current);
    if (!pending && last.current?.writer === w && last.current.text === t) return w.chain.idle;
    return queue(w, metaRef.current, t);
  }, [queue]);
  useEffect(() => () => void flush(), [flush]);

  // With a folder name, only that meeting's file is amended: a meeting started since then has its
  // own last write, which must not take the finished meeting's fields.
  const amend = useCallback(
    (fields: Partial<MeetingMetadata>, folderName?: string) => {
      const l = last.current;
      if (!l) return Promise.resolve();
      if (folderName !== undefined && l.writer.folder !== folderPath(folderName, root)) return Promise.resolve();
      const merged = { ...l.metadata, ...fields };
      const t = metadataText(merged);
      if (t === l.text) return l.writer.chain.idle;
      safeTrace(traceRef.current, "save", { what: "meeting_json", at: "amend" });
      return queue(l.writer, merged, t);
    },
    [queue, root],
  );
  return { amend, flush };
}
