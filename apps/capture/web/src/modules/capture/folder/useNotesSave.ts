// The notes on disk: before Start in the notes draft (so a restart loses nothing), from Start in
// the meeting's "notes.txt"; both written whole through a ".tmp" file and a rename. The draft is
// emptied once the meeting has been live and its notes are in its folder.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { folderPath, makeFolder, MEETINGS_FOLDER, replaceText, writeText, WriteChain } from "./folderWrites";
import { notesText, type NoteLike } from "./meetingFiles";
import { meetingFolderName } from "../session/session";
import type { FolderTarget, SaveTrace } from "./useMeetingSaves";

export const DRAFT_FOLDER = "Zonte";
export const NOTES_DRAFT = "Zonte/notes-draft.txt";
export const DETAILS_DRAFT = "Zonte/notes-draft.meta.json";
export const NOTES_DEBOUNCE_MS = 500;

interface NotesTarget {
  key: string | null;
  folder: string;
  path: string;
  created: boolean;
  written: string | null;
  queued: string | null;
  errors: number;
  onDisk: boolean;
  draftCleared: boolean;
}

function targetFor(key: string | null, root: string, draftPath: string): NotesTarget {
  const folder = key === null ? draftPath.slice(0, draftPath.lastIndexOf("/")) : folderPath(key, root);
  const path = key === null ? draftPath : `${folder}/notes.txt`;
  return { key, folder, path, created: false, written: null, queued: null, errors: 0, onDisk: false, draftCleared: false };
}

export function useNotesSave(
  notes: readonly NoteLike[],
  target: FolderTarget,
  active: boolean,
  hasBeenLive: boolean,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
  draftPath = NOTES_DRAFT,
): { savedPath: string | null; flush(): Promise<void> } {
  const key = target.startedAt === null ? null : meetingFolderName(target.seed, new Date(target.startedAt), target.copy);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const chain = useRef(new WriteChain()).current;
  const current = useRef<NotesTarget>(targetFor(key, root, draftPath));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const text = notesText(notes);
  const textRef = useRef(text);
  textRef.current = text;
  const liveRef = useRef(hasBeenLive);
  liveRef.current = hasBeenLive;
  const traceRef = useRef(trace);
  traceRef.current = trace;

  const clearDraft = useCallback(
    async (t: NotesTarget) => {
      if (t.draftCleared) return;
      t.draftCleared = true;
      try {
        await writeText(draftPath, "");
      } catch (error) {
        console.error("[useNotesSave] holding-file clear failed:", error);
      }
    },
    [draftPath],
  );

  const write = useCallback((): Promise<void> => {
    const t = current.current;
    const body = textRef.current;
    if (body === "" || body === t.written || body === t.queued) return chain.idle;
    t.queued = body;
    return chain.queue(async () => {
      try {
        if (!t.created) {
          await makeFolder(t.folder);
          t.created = true;
        }
        await replaceText(t.path, body);
        t.written = body;
        if (t.key !== null) {
          t.onDisk = true;
          if (current.current === t) setSavedPath(t.path);
          if (liveRef.current) await clearDraft(t);
        }
      } catch (error) {
        if (t.queued === body) t.queued = null;
        console.error("[useNotesSave] write failed:", error);
        if (++t.errors === 1) {
          try {
            traceRef.current("save", { what: "notes", at: "error", stage: "write" });
          } catch {
            /* a reporting failure never disturbs the writer */
          }
        }
      }
    });
  }, [chain, clearDraft]);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const flush = useCallback(() => {
    cancelTimer();
    return write();
  }, [write]);

  // Start moves the notes into the meeting's folder at once; Clear goes back to the draft. An
  // edit still waiting for its timer counts as notes to move: cancelling it without writing
  // would keep the notes out of the meeting's folder until the next keystroke.
  useEffect(() => {
    const old = current.current;
    if (old.key === key) return;
    const pending = timer.current !== null;
    cancelTimer();
    current.current = targetFor(key, root, draftPath);
    setSavedPath(null);
    if (key !== null && (old.written !== null || old.queued !== null || pending)) void write();
  }, [key, root, draftPath, write]);

  // Every change of the notes text restarts the timer.
  useEffect(() => {
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      void write();
    }, NOTES_DEBOUNCE_MS);
  }, [text, write]);

  // Once the meeting has been live and its notes are on disk, the draft is emptied.
  useEffect(() => {
    const t = current.current;
    if (hasBeenLive && t.key !== null && t.onDisk && !t.draftCleared) void chain.queue(() => clearDraft(t));
  }, [hasBeenLive, savedPath, chain, clearDraft]);

  // The meeting stopping and the page going away write what is pending now.
  const wasActive = useRef(active);
  useEffect(() => {
    if (wasActive.current && !active) void flush();
    wasActive.current = active;
  }, [active, flush]);
  useEffect(() => () => void flush(), [flush]);

  return { savedPath, flush };
}

export interface DraftDetails {
  name: string;
  participants: string;
  topic: string;
  references: string;
}

/** The details draft's JSON: the four values as typed, in their order. */
export function detailsDraftText(d: DraftDetails): string {
  return JSON.stringify({ name: d.name, participants: d.participants, topic: d.topic, references: d.references });
}

/** Reads a details draft; null when it is not JSON or all four values are blank. */
export function readDetailsDraft(text: string): DraftDetails | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const o = value as Record<string, unknown>;
  const pick = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : "");
  const d = { name: pick("name"), participants: pick("participants"), topic: pick("topic"), references: pick("references") };
  return Object.values(d).every((v) => v.trim() === "") ? null : d;
}

export async function writeDetailsDraft(text: string): Promise<void> {
  await makeFolder(DRAFT_FOLDER);
  await writeText(DETAILS_DRAFT, text);
}
