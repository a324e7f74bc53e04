// The keeper of a meeting's images: each accepted image is numbered, saved as it was added into the
// meeting folder (through a ".tmp" file and a rename), described on its own, and listed with its
// description in "visual.txt". A failed save or description never drops an entry.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { fs } from "../../../platform/plugins";
import { folderPath, makeFolder, MEETINGS_FOLDER, replaceText, WriteChain } from "../folder/folderWrites";
import { meetingFolderName } from "../session/session";
import type { FolderTarget, SaveTrace } from "../folder/useMeetingSaves";
import { DescribeError, type DescribeImage } from "./describe";
import {
  isAcceptedType,
  normaliseDescription,
  photoFileName,
  validPhotoLimit,
  visualText,
  type ImageKind,
  type ImageSource,
  type VisualEntry,
} from "./visual";

export const VISUAL_DEBOUNCE_MS = 500;
export const SETTLE_LIMIT_MS = 15_000;

export interface AddImageInput {
  bytes: Uint8Array;
  mime: string;
  source: ImageSource;
  kind?: ImageKind;
}

export interface VisualContext {
  entries: readonly VisualEntry[];
  /** The new entry's id, or false when the image is refused (it then takes no number). */
  addImage(input: AddImageInput): string | false;
  settle(): Promise<readonly VisualEntry[]>;
  /** Writes what waits for its half-second now (at quit); settles when every queued write is done. */
  flush(): Promise<void>;
  readImage(file: string): Promise<Uint8Array | null>;
}

interface Meeting {
  key: string | null;
  folder: string;
  created: boolean;
  number: number;
  entries: VisualEntry[];
  written: string | null;
  writing: string | null;
  photoErrors: number;
  textErrors: number;
}

const freshMeeting = (key: string | null, root: string): Meeting => ({
  key,
  folder: key === null ? "" : folderPath(key, root),
  created: false,
  number: 0,
  entries: [],
  written: null,
  writing: null,
  photoErrors: 0,
  textErrors: 0,
});

function newId(): string {
  return typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function useVisualContext(
  target: FolderTarget,
  live: boolean,
  describeImage: DescribeImage | null,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
): VisualContext {
  const key = target.startedAt === null ? null : meetingFolderName(target.seed, new Date(target.startedAt), target.copy);
  const meeting = useRef<Meeting>(freshMeeting(key, root));
  const chain = useRef(new WriteChain()).current;
  const running = useRef(new Set<Promise<void>>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [entries, setEntries] = useState<readonly VisualEntry[]>([]);
  const liveRef = useRef(live);
  liveRef.current = live;
  const describeRef = useRef(describeImage);
  describeRef.current = describeImage;
  const traceRef = useRef(trace);
  traceRef.current = trace;

  const report = (type: string, data: Record<string, unknown>) => {
    try {
      traceRef.current(type, data);
    } catch {
      /* a reporting failure never disturbs the keeper */
    }
  };

  const ensureFolder = async (m: Meeting) => {
    if (m.created) return;
    await makeFolder(m.folder);
    m.created = true;
  };

  const writeText = useCallback((): Promise<void> => {
    const m = meeting.current;
    const text = visualText(m.entries);
    if (m.key === null || text === "" || text === m.written || text === m.writing) return chain.idle;
    m.writing = text;
    return chain.queue(async () => {
      try {
        await ensureFolder(m);
        await replaceText(`${m.folder}/visual.txt`, text);
        m.written = text;
      } catch (error) {
        console.warn("[useVisualContext] write failed:", error);
        if (++m.textErrors === 1) report("save", { what: "visual", at: "error", stage: "write" });
      } finally {
        if (m.writing === text) m.writing = null;
      }
    });
  }, [chain]);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const changed = useCallback(
    (m: Meeting) => {
      if (m !== meeting.current) {
        // A description of an earlier meeting still lands in that meeting's own "visual.txt".
        const text = visualText(m.entries);
        if (m.key !== null && text !== m.written)
          void chain.queue(async () => {
            try {
              await replaceText(`${m.folder}/visual.txt`, text);
              m.written = text;
            } catch (error) {
              console.warn("[useVisualContext] write failed:", error);
            }
          });
        return;
      }
      setEntries(m.entries.slice());
      cancelTimer();
      timer.current = setTimeout(() => {
        timer.current = null;
        void writeText();
      }, VISUAL_DEBOUNCE_MS);
    },
    [chain, writeText],
  );

  // A new start time begins a new list; a cleared one forgets the folder.
  useEffect(() => {
    if (meeting.current.key === key) return;
    cancelTimer();
    meeting.current = freshMeeting(key, root);
    setEntries([]);
  }, [key, root]);

  // The meeting stopping and the page going away write the list at once.
  const wasLive = useRef(live);
  useEffect(() => {
    if (wasLive.current && !live) {
      cancelTimer();
      void writeText();
    }
    wasLive.current = live;
  }, [live, writeText]);
  useEffect(
    () => () => {
      cancelTimer();
      void writeText();
    },
    [writeText],
  );

  const addImage = useCallback(
    ({ bytes, mime, source, kind }: AddImageInput): string | false => {
      const m = meeting.current;
      if (!liveRef.current || m.key === null || !isAcceptedType(mime)) return false;
      const file = photoFileName(++m.number, mime);
      const describe = describeRef.current;
      const takenAt = Date.now();
      const entry: VisualEntry = {
        id: newId(),
        file,
        takenAt,
        source,
        ...(kind ? { kind } : {}),
        ...(describe ? { status: "pending" as const } : { status: "failed" as const, failure: "unavailable" as const }),
      };
      m.entries.push(entry);
      report("visual", { at: "added", file, source, bytes: bytes.length });
      void chain.queue(async () => {
        const path = `${m.folder}/${file}`;
        try {
          await ensureFolder(m);
          await fs.writeFile(path + ".tmp", bytes, { baseDir: "document", create: true });
          await fs.rename(path + ".tmp", path, { oldPathBaseDir: "document", newPathBaseDir: "document" });
        } catch (error) {
          console.warn("[useVisualContext] photo write failed:", error);
          if (++m.photoErrors === 1) report("save", { what: "photo", at: "error", stage: "write" });
        }
      });
      changed(m);
      if (!describe) return entry.id;

      const replace = (next: VisualEntry) => {
        const i = m.entries.findIndex((e) => e.id === entry.id);
        if (i >= 0) m.entries[i] = next;
        changed(m);
      };
      const job = describe({ bytes, mime, takenAt, kind }).then(
        (answer) => {
          const text = normaliseDescription(typeof answer.text === "string" ? answer.text : "", kind);
          if (text === "") {
            replace({ ...entry, status: "failed", failure: "failed" });
            report("visual", { at: "failed", file, reason: "empty" });
            return;
          }
          const model = typeof answer.model === "string" ? answer.model.slice(0, 100) : undefined;
          replace({ ...entry, status: "described", text, ...(model ? { model } : {}) });
          report("visual", { at: "described", file, ...(model ? { model } : {}) });
        },
        (error) => {
          const limit = error instanceof DescribeError ? validPhotoLimit(error.photoLimit) : undefined;
          replace({ ...entry, status: "failed", failure: "failed", ...(limit ? { photoLimit: limit } : {}) });
          report("visual", { at: "failed", file, reason: "error" });
        },
      );
      running.current.add(job);
      void job.finally(() => running.current.delete(job));
      return entry.id;
    },
    [chain, changed],
  );

  // Answers the list of the meeting of the moment of the call: a Clear or a new Start while it
  // waits must not hand the next meeting's (empty) list to the finished meeting's "meeting.json".
  const settle = useCallback(async () => {
    const m = meeting.current;
    const now = Array.from(running.current);
    if (now.length > 0) {
      let timeout: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        Promise.allSettled(now),
        new Promise((r) => (timeout = setTimeout(r, SETTLE_LIMIT_MS))),
      ]);
      clearTimeout(timeout);
    }
    if (m === meeting.current) {
      cancelTimer();
      await writeText();
    }
    await chain.idle;
    return m.entries.slice();
  }, [chain, writeText]);

  const readImage = useCallback(async (file: string) => {
    const m = meeting.current;
    if (m.key === null || !m.entries.some((e) => e.file === file)) return null;
    try {
      return await fs.readFile(`${m.folder}/${file}`, { baseDir: "document" });
    } catch {
      return null;
    }
  }, []);

  const flush = useCallback(() => {
    cancelTimer();
    void writeText();
    return chain.idle;
  }, [chain, writeText]);

  return { entries, addImage, settle, flush, readImage };
}
