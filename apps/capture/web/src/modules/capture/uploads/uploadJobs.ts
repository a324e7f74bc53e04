// Upload jobs as the page keeps them: the saved list, how a failed job is worded, the folder and
// file names of an uploaded recording, and the Upload tab's date field. Pure, so tables can pin it.
import type { MessageKey } from "../../../platform/i18n/messages.en";
import { meetingFolderName } from "../session/session";

export const JOBS_KEY = "zonte-capture.uploadJobs";
export const POLL_INTERVAL_MS = 2_000;

export type FailReason = "interrupted" | "not-started" | "unauthorized" | "unknown-job" | "result-missing";

export interface UploadJob {
  id: string;
  filename: string;
  folderName: string;
  targets: string[];
  sourceLang: string;
  status: string;
  progress: string;
  detectedLang: string | null;
  error: string | null;
  reason?: FailReason;
  source?: "file-upload";
  syncKind?: "meeting";
}

export const isFinished = (job: UploadJob) => job.status === "done" || job.status === "failed";

const REASON_KEYS: Record<FailReason, MessageKey> = {
  interrupted: "capture.upload.reason.interrupted",
  "not-started": "capture.upload.reason.notStarted",
  unauthorized: "capture.upload.reason.unauthorized",
  "unknown-job": "capture.upload.reason.unknownJob",
  "result-missing": "capture.upload.reason.resultMissing",
};

/** What the list shows for a job: a failed job's reason, else its progress (or status when empty). */
export function jobLine(job: UploadJob): { key: MessageKey } | { text: string } {
  if (job.status === "failed") return { key: job.reason ? REASON_KEYS[job.reason] : "capture.upload.failed" };
  return { text: job.progress || job.status };
}

/** "local-" + the time in base 36 + "-" + six random base-36 characters, until the gateway names it. */
export function localJobId(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `local-${now.toString(36)}-${tail}`;
}

/** The name without its last extension ("a.b.m4a" → "a.b"; a leading dot alone is no extension). */
export function baseName(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return dot > 0 ? filename.slice(0, dot) : filename;
}

/** "audio_source" + the file's extension lower-cased, with its dot; nothing when it has none. */
export function audioSourceName(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return "audio_source" + (dot > 0 ? filename.slice(dot).toLowerCase() : "");
}

export function uploadFolderName(filename: string, now: Date): string {
  return meetingFolderName(baseName(filename), now);
}

const two = (n: number) => String(n).padStart(2, "0");

/** The date field's text for a time: "yyyy-mm-dd hh:mm", local time. */
export function dateFieldText(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/**
 * The date field read as year-month-day, optionally "T" or a space and hours:minutes, local time;
 * anything else (a day or time that does not exist included) gives the fallback.
 */
export function parseDateField(text: string, fallback: number): number {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[T ](\d{1,2}):(\d{2}))?$/.exec(text.trim());
  if (!m) return fallback;
  const [y, mo, d, h, mi] = [+m[1], +m[2], +m[3], m[4] === undefined ? 0 : +m[4], m[5] === undefined ? 0 : +m[5]];
  const at = new Date(y, mo - 1, d, h, mi);
  const same = at.getFullYear() === y && at.getMonth() === mo - 1 && at.getDate() === d && at.getHours() === h && at.getMinutes() === mi;
  return same ? at.getTime() : fallback;
}

const STRING_FIELDS = ["id", "filename", "folderName", "sourceLang", "status", "progress"] as const;

function readJob(v: unknown): UploadJob | null {
  if (v === null || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (!STRING_FIELDS.every((k) => typeof o[k] === "string")) return null;
  const job: UploadJob = {
    id: o.id as string,
    filename: o.filename as string,
    folderName: o.folderName as string,
    targets: Array.isArray(o.targets) ? o.targets.filter((t): t is string => typeof t === "string") : [],
    sourceLang: o.sourceLang as string,
    status: o.status as string,
    progress: o.progress as string,
    detectedLang: typeof o.detectedLang === "string" ? o.detectedLang : null,
    error: typeof o.error === "string" ? o.error : null,
  };
  if (typeof o.reason === "string" && o.reason in REASON_KEYS) job.reason = o.reason as FailReason;
  if (o.source === "file-upload") job.source = "file-upload";
  if (o.syncKind === "meeting") job.syncKind = "meeting";
  return job;
}

/**
 * The saved list as the page loads it: anything but a JSON array is an empty list, entries that
 * are not jobs are dropped, and a job that was still uploading when the page went away failed.
 */
export function loadJobs(text: string | null): UploadJob[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? "");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((v) => {
    const job = readJob(v);
    if (!job) return [];
    return job.status === "uploading" ? [{ ...job, status: "failed", progress: "failed", reason: "interrupted" as const }] : [job];
  });
}

/** Applies a change to one job; a live-only change leaves a finished job as it is. */
export function updateJob(jobs: readonly UploadJob[], id: string, patch: Partial<UploadJob>, liveOnly: boolean): UploadJob[] {
  return jobs.map((j) => (j.id !== id || (liveOnly && isFinished(j)) ? j : { ...j, ...patch }));
}

/** For the Home card: the newest job of each folder, when it is not finished. */
export function processingJobs(jobs: readonly UploadJob[]): UploadJob[] {
  const seen = new Set<string>();
  const out: UploadJob[] = [];
  for (const j of jobs) {
    if (seen.has(j.folderName)) continue;
    seen.add(j.folderName);
    if (!isFinished(j)) out.push(j);
  }
  return out;
}
