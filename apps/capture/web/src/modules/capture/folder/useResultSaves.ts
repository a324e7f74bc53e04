// The AI results in a meeting folder: "translated_<lang>.txt" appended line by line, and
// "summary_<lang>.txt" written whole once per language.
import { useEffect, useRef, useState } from "preact/hooks";
import type { CaptionsState, HistoryLine } from "../engines/captions";
import { appendText, folderPath, makeFolder, MEETINGS_FOLDER, replaceText, WriteChain } from "./folderWrites";
import { summaryFileText, translatedLine } from "./meetingFiles";
import { meetingFolderName } from "../session/session";
import type { FolderTarget, SaveTrace } from "./useMeetingSaves";

const keyOf = (t: FolderTarget) => (t.startedAt === null ? null : meetingFolderName(t.seed, new Date(t.startedAt), t.copy));

function report(trace: SaveTrace, data: Record<string, unknown>) {
  try {
    trace("save", data);
  } catch {
    /* a reporting failure never disturbs the writer */
  }
}

interface TranslationWriter {
  key: string;
  folder: string;
  created: boolean;
  errors: number;
  chain: WriteChain;
  taken: WeakSet<HistoryLine>;
}

/** Appends each translation line to "translated_" + the lower-cased language + ".txt". */
export function useTranslationSave(
  captions: CaptionsState,
  target: FolderTarget,
  active: boolean,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
): void {
  const writer = useRef<TranslationWriter | null>(null);
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const key = keyOf(target);

  useEffect(() => {
    if (!active || key === null) return;
    if (writer.current?.key !== key) {
      writer.current = { key, folder: folderPath(key, root), created: false, errors: 0, chain: new WriteChain(), taken: new WeakSet() };
    }
    const w = writer.current;
    for (const line of captions.history) {
      if (line.kind !== "translation" || line.lang === "" || line.text.trim() === "" || w.taken.has(line)) continue;
      w.taken.add(line);
      const path = `${w.folder}/translated_${line.lang.toLowerCase()}.txt`;
      const text = translatedLine(line.text, line.sourceIds, new Date());
      void w.chain.queue(async () => {
        try {
          if (!w.created) {
            await makeFolder(w.folder);
            w.created = true;
          }
          await appendText(path, text);
        } catch (error) {
          w.taken.delete(line);
          console.error("[useTranslationSave] write failed:", error);
          if (++w.errors === 1) report(traceRef.current, { what: "translation", at: "error", stage: "write" });
        }
      });
    }
  }, [captions.history, active, key, root]);
}

export const SUMMARY_RETRY_MS = 2_000;
export const SUMMARY_TRIES = 5;

interface SummaryWriter {
  key: string;
  folder: string;
  done: Set<string>;
  busy: Set<string>;
  tries: Map<string, number>;
}

/**
 * Writes "summary_" + the lower-cased language + ".txt" once per language. A language counts as
 * done only once its file is written; a failed write is tried again a few times.
 */
export function useSummarySave(
  summaries: CaptionsState["summaries"],
  target: FolderTarget,
  active: boolean,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
  retryMs = SUMMARY_RETRY_MS,
): void {
  const writer = useRef<SummaryWriter | null>(null);
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const [retry, setRetry] = useState(0);
  const key = keyOf(target);

  useEffect(() => {
    if (!active || key === null) return;
    if (writer.current?.key !== key) {
      writer.current = { key, folder: folderPath(key, root), done: new Set(), busy: new Set(), tries: new Map() };
    }
    const w = writer.current;
    for (const { lang, text } of summaries) {
      const l = lang.toLowerCase();
      if (w.done.has(l) || w.busy.has(l) || (w.tries.get(l) ?? 0) >= SUMMARY_TRIES) continue;
      w.busy.add(l);
      w.tries.set(l, (w.tries.get(l) ?? 0) + 1);
      void (async () => {
        try {
          await makeFolder(w.folder);
          await replaceText(`${w.folder}/summary_${l}.txt`, summaryFileText(text));
          w.done.add(l);
        } catch (error) {
          console.error("[useSummarySave] write failed:", l, error);
          report(traceRef.current, { what: "summary", at: "error", stage: "write" });
          if ((w.tries.get(l) ?? 0) < SUMMARY_TRIES) setTimeout(() => setRetry((n) => n + 1), retryMs);
        } finally {
          w.busy.delete(l);
        }
      })();
    }
  }, [summaries, active, key, root, retry, retryMs]);
}
