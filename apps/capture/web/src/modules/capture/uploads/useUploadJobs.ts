// Recordings sent to the transcription gateway as jobs: submit (create, save into a new meeting
// folder, upload the bytes, start), the poller that follows each job to its end, fetching the
// results into the folder, and the saved job list that survives a reload.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { fs } from "../../../platform/plugins";
import { GatewayJobs, httpStatusOf, shellSend } from "./gatewayJobs";
import { folderPath, makeFolder, replaceText, writeText } from "../folder/folderWrites";
import { metadataText, notesText } from "../folder/meetingFiles";
import {
  JOBS_KEY,
  POLL_INTERVAL_MS,
  audioSourceName,
  baseName,
  isFinished,
  loadJobs,
  localJobId,
  updateJob,
  uploadFolderName,
  type FailReason,
  type UploadJob,
} from "./uploadJobs";

type Trace = (type: string, data: Record<string, unknown>) => void;

export interface UploadForm {
  title: string;
  participants: string;
  topic: string;
  /** The recording's start (milliseconds), as the date field reads. */
  startedAt: number;
  notes: string;
}

/** The chosen file as the hook needs it (a DOM File fits). */
export interface UploadFile {
  name: string;
  type: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface UploadJobsOptions {
  pollIntervalMs?: number;
  onImportComplete?: (folderName: string) => Promise<void>;
  trace?: Trace;
}

export interface UploadJobsValue {
  jobs: UploadJob[];
  /** A submit is running (the tab's Transcribe waits for it, even across a switch of tabs). */
  sending: boolean;
  submit(file: UploadFile, targets: string[], sourceLang: string, form: UploadForm): Promise<boolean>;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// The plug-in takes at most 64 MiB in one call: a large recording is written in slices.
const WRITE_SLICE = 16 << 20;

async function writeBytes(path: string, bytes: Uint8Array): Promise<void> {
  if (bytes.length === 0) return fs.writeFile(path, bytes, { baseDir: "document", create: true });
  for (let at = 0; at < bytes.length; at += WRITE_SLICE) {
    const slice = bytes.subarray(at, at + WRITE_SLICE);
    await fs.writeFile(path, slice, { baseDir: "document", create: true, append: at > 0 });
  }
}

/** The new folder of an upload: the recording, "meeting.json" and, when there are notes, "notes.txt". */
async function saveUpload(folderName: string, filename: string, bytes: Uint8Array, form: UploadForm, now: number) {
  const dir = folderPath(folderName);
  await makeFolder(dir);
  await writeBytes(`${dir}/${audioSourceName(filename)}`, bytes);
  const meta = metadataText({
    name: form.title.trim() || baseName(filename),
    participants: form.participants,
    topic: form.topic,
    startedAt: new Date(form.startedAt).toISOString(),
    source: "file-upload",
    recordedBy: "zonte-open",
  });
  await writeText(`${dir}/meeting.json`, meta);
  if (form.notes.trim() !== "") await replaceText(`${dir}/notes.txt`, notesText([{ at: now, text: form.notes }]));
}

const errorText = (e: unknown): string | null => (e === null || e === undefined ? null : e instanceof Error ? e.message : String(e));

export function useUploadJobs(base: string, token: string, options: UploadJobsOptions = {}): UploadJobsValue {
  const [jobs, setJobs] = useState<UploadJob[]>(() => loadJobs(storage()?.getItem(JOBS_KEY) ?? null));
  const jobsRef = useRef(jobs);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  // Each request uses the gateway settings of the moment it starts.
  const client = useRef<GatewayJobs | null>(null);
  client.current = new GatewayJobs(base, token, shellSend);
  const starting = useRef(new Set<string>());
  const fetching = useRef(new Set<string>());
  const rounding = useRef(false);

  const trace = useCallback<Trace>((type, data) => optionsRef.current.trace?.(type, data), []);

  // Every change goes to the one current list, which is saved whole (failures ignored).
  const change = useCallback((next: (jobs: UploadJob[]) => UploadJob[]) => {
    jobsRef.current = next(jobsRef.current);
    try {
      storage()?.setItem(JOBS_KEY, JSON.stringify(jobsRef.current));
    } catch {
      /* a full or missing storage only costs the list after a reload */
    }
    setJobs(jobsRef.current);
  }, []);
  const update = useCallback(
    (id: string, patch: Partial<UploadJob>, liveOnly = false) => change((js) => updateJob(js, id, patch, liveOnly)),
    [change],
  );
  const find = (id: string) => jobsRef.current.find((j) => j.id === id);

  const fail = useCallback(
    (step: string, id: string, error: unknown, reason?: FailReason) => {
      const status = httpStatusOf(error);
      const why = reason ?? (step !== "put" && (status === 401 || status === 403) ? "unauthorized" : undefined);
      update(id, { status: "failed", progress: "failed", error: errorText(error), ...(why ? { reason: why } : {}) }, true);
      trace("upload", { step, jobId: id, ok: false, httpStatus: status, reason: why ?? null });
    },
    [update, trace],
  );

  const [sending, setSending] = useState(0);
  const submitOne = useCallback(
    async (file: UploadFile, targets: string[], sourceLang: string, form: UploadForm): Promise<boolean> => {
      const gateway = client.current!;
      const now = Date.now();
      const folderName = uploadFolderName(file.name, new Date(now));
      let id = localJobId(now);
      const job: UploadJob = {
        id, filename: file.name, folderName, targets, sourceLang, status: "uploading", progress: "creating",
        detectedLang: null, error: null, source: "file-upload", syncKind: "meeting",
      };
      change((js) => [job, ...js]);
      trace("upload", { step: "submit", jobId: id });

      let uploadUrl: string;
      try {
        const created = await gateway.createJob({ filename: file.name, targetLanguages: targets, sourceLang });
        // Without an id there is nothing to start or poll: that is a failed create, not a job.
        if (created.jobId === "") throw new Error("create job failed: the answer has no job id");
        const localId = id;
        id = created.jobId;
        uploadUrl = created.uploadUrl;
        change((js) => js.map((j) => (j.id === localId ? { ...j, id } : j)));
        trace("upload", { step: "create", jobId: id, ok: true });
      } catch (e) {
        fail("create", id, e);
        return false;
      }

      let bytes: Uint8Array;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
        await saveUpload(folderName, file.name, bytes, form, now);
      } catch (e) {
        fail("save", id, e);
        return false;
      }

      update(id, { progress: "uploading" });
      try {
        await gateway.putToSignedUrl(uploadUrl, bytes, file.type);
        trace("upload", { step: "put", jobId: id, ok: true });
      } catch (e) {
        fail("put", id, e);
        return true;
      }

      update(id, { status: "starting", progress: "starting" });
      starting.current.add(id);
      try {
        const { status } = await gateway.startJob(id);
        if (status !== "failed") update(id, { status, progress: status });
        trace("upload", { step: "start", jobId: id, ok: status !== "failed" });
      } catch (e) {
        const status = httpStatusOf(e);
        if (status === 401 || status === 403) fail("start", id, e, "unauthorized");
        else if (status === 404) fail("start", id, e, "unknown-job");
        else trace("upload", { step: "start", jobId: id, ok: false, httpStatus: status, pending: true });
      } finally {
        starting.current.delete(id);
      }
      return true;
    },
    [change, update, fail, trace],
  );
  const submit = useCallback(
    async (file: UploadFile, targets: string[], sourceLang: string, form: UploadForm) => {
      setSending((n) => n + 1);
      try {
        return await submitOne(file, targets, sourceLang, form);
      } finally {
        setSending((n) => n - 1);
      }
    },
    [submitOne],
  );

  const fetchResults = useCallback(
    async (gateway: GatewayJobs, job: UploadJob) => {
      if (fetching.current.has(job.id)) return;
      fetching.current.add(job.id);
      try {
        let transcript: string;
        try {
          transcript = await gateway.fetchJobResultText(job.id, "transcript.txt");
        } catch (e) {
          const status = httpStatusOf(e);
          if (status === 404) fail("fetch", job.id, e, "result-missing");
          else trace("upload", { step: "fetch", jobId: job.id, ok: false, httpStatus: status, pending: true });
          return;
        }
        const files: [string, string][] = [["transcript.txt", transcript]];
        for (const code of job.targets) {
          for (const name of [`translated_${code}.txt`, `summary_${code}.txt`]) {
            const text = await gateway.fetchJobResultText(job.id, name).catch(() => "");
            if (text !== "") files.push([name, text]);
          }
        }
        try {
          const dir = folderPath(job.folderName);
          await makeFolder(dir);
          for (const [name, text] of files) await writeText(`${dir}/${name}`, text);
        } catch (e) {
          fail("save-result", job.id, e);
          return;
        }
        update(job.id, { status: "done", progress: "done" }, true);
        trace("upload", { step: "done", jobId: job.id, ok: true });
        if (job.source) {
          try {
            await optionsRef.current.onImportComplete?.(job.folderName);
          } catch {
            trace("upload", { step: "sync", jobId: job.id, ok: false });
          }
        }
      } finally {
        fetching.current.delete(job.id);
      }
    },
    [fail, update, trace],
  );

  const round = useCallback(async () => {
    if (rounding.current) return;
    rounding.current = true;
    const gateway = client.current!;
    try {
      for (const listed of jobsRef.current) {
        const job = find(listed.id);
        if (!job || isFinished(job) || job.status === "uploading" || starting.current.has(job.id)) continue;
        let answer;
        try {
          answer = await gateway.getJobStatus(job.id);
        } catch (e) {
          const now = find(job.id);
          if (!now || isFinished(now)) continue;
          const status = httpStatusOf(e);
          if (status === 401 || status === 403) fail("status", job.id, e, "unauthorized");
          else if (status === 404) fail("status", job.id, e, "unknown-job");
          continue;
        }
        const now = find(job.id);
        if (!now || isFinished(now)) continue;
        if (answer.status === "uploading") {
          fail("status", job.id, null, "not-started");
        } else if (answer.status === "done") {
          if (now.status !== "saving") update(job.id, { status: "saving", progress: "saving", detectedLang: answer.detectedLang }, true);
          await fetchResults(gateway, find(job.id) ?? now);
        } else {
          const { status, progress, detectedLang, error } = answer;
          update(job.id, { status, progress, detectedLang, error }, true);
          if (status === "failed") trace("upload", { step: "status", jobId: job.id, ok: false });
        }
      }
    } finally {
      rounding.current = false;
    }
  }, [fail, update, fetchResults, trace]);

  const interval = options.pollIntervalMs ?? POLL_INTERVAL_MS;
  useEffect(() => {
    if (base === "" || token === "") return;
    const timer = setInterval(() => void round(), interval);
    return () => clearInterval(timer);
  }, [base, token, interval, round]);

  return { jobs, sending: sending > 0, submit };
}
