// Records one side of the meeting into one MP3 file of its folder: the side's 24 kHz node sends a
// copy of every frame straight to a recorder worker, which hands back a piece every 5 s; the page
// only appends the pieces, in order, through one write chain.
import { useEffect, useRef, useState } from "preact/hooks";
import { fs } from "../../../platform/plugins";
import { folderPath, makeFolder, MEETINGS_FOLDER, WriteChain } from "../folder/folderWrites";
import { meetingFolderName } from "../session/session";
import type { FolderTarget, SaveTrace } from "../folder/useMeetingSaves";

/** The side's PCM node, as far as the recorder uses it. */
export interface RecorderTap {
  attachRecorderPort?(port: MessagePort): void;
}

/** How long a stopped worker may take to send its last piece before it is ended anyway. */
export const STOP_GRACE_MS = 10_000;

export function createRecorderWorker(): Worker {
  return new Worker(new URL("./recorder-worker.ts", import.meta.url), { type: "module", name: "recorder-worker" });
}

interface RecordFile {
  key: string;
  folder: string;
  path: string;
  created: boolean;
  chain: WriteChain;
}

const safeTrace = (trace: SaveTrace, data: Record<string, unknown>) => {
  try {
    trace("recording", data);
  } catch {
    /* a reporting failure never disturbs the recording */
  }
};

export function useAudioRecord(
  node: RecorderTap | null,
  target: FolderTarget,
  recording: boolean,
  fileName: string,
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
  makeWorker: () => Worker = createRecorderWorker,
): string | null {
  const key = recording && target.startedAt !== null ? meetingFolderName(target.seed, new Date(target.startedAt), target.copy) : null;
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const file = useRef<RecordFile | null>(null);
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const makeRef = useRef(makeWorker);
  makeRef.current = makeWorker;

  // A new meeting (or a new file name) gets a new file, chain and saved path.
  const fileKey = key === null ? null : `${key}/${fileName}`;
  useEffect(() => {
    if (key === null || file.current?.key === fileKey) return;
    const folder = folderPath(key, root);
    file.current = { key: fileKey!, folder, path: `${folder}/${fileName}`, created: false, chain: new WriteChain() };
    setSavedPath(null);
  }, [fileKey, root]);

  useEffect(() => {
    const f = file.current;
    if (key === null || node === null || !node.attachRecorderPort || f === null || f.key !== fileKey) return;
    const run = { bytes: 0, errors: 0, startedAt: Date.now() };
    safeTrace(traceRef.current, { at: "start", target: fileName });
    let worker: Worker;
    try {
      worker = makeRef.current();
    } catch (error) {
      console.error("[useAudioRecord] worker failed:", error);
      return;
    }
    let grace: ReturnType<typeof setTimeout> | null = null;
    const end = () => {
      if (grace !== null) clearTimeout(grace);
      worker.onmessage = null;
      worker.terminate();
    };
    worker.onerror = (e) => {
      // A failed worker stops producing pieces; the meeting goes on without this side's audio.
      console.error("[useAudioRecord] worker failed:", e.message);
      e.preventDefault();
    };
    worker.onmessage = (e: MessageEvent) => {
      const m = e.data as { type?: string; bytes?: unknown };
      if (m?.type === "stopped") end();
      else if (m?.type === "chunk" && m.bytes instanceof Uint8Array && m.bytes.byteLength > 0) {
        const bytes = m.bytes;
        void f.chain.queue(async () => {
          try {
            if (!f.created) {
              await makeFolder(f.folder);
              f.created = true;
            }
            await fs.writeFile(f.path, bytes, { baseDir: "document", append: true, create: true });
            run.bytes += bytes.byteLength;
            if (file.current === f) setSavedPath(f.path);
          } catch (error) {
            console.error("[useAudioRecord] write failed:", error);
            if (++run.errors === 1) safeTrace(traceRef.current, { at: "error", target: fileName, stage: "write" });
          }
        });
      }
    };
    const channel = new MessageChannel();
    try {
      worker.postMessage({ type: "init", pcmPort: channel.port1 }, [channel.port1]);
      node.attachRecorderPort(channel.port2);
    } catch (error) {
      console.error("[useAudioRecord] worker failed:", error);
    }
    return () => {
      safeTrace(traceRef.current, {
        at: "stop",
        target: fileName,
        bytes: run.bytes,
        seconds: Math.round((Date.now() - run.startedAt) / 1000),
        writeErrors: run.errors,
      });
      try {
        worker.postMessage({ type: "stop" });
      } catch {
        /* a worker that is gone has nothing left to send */
      }
      grace = setTimeout(end, STOP_GRACE_MS);
    };
  }, [key, fileKey, node, fileName]);

  return savedPath;
}
