// "zonte-account.json" in a hosted-account meeting's folder, and the "saved" confirmation: once the
// captions have ended cleanly and every final caption is in "transcript.txt" on disk, the server
// is told the meeting is saved, and the file records when it answered.

export const ACCOUNT_FILE = "zonte-account.json";
export const DISK_CHECKS = 20;
export const DISK_CHECK_MS = 500;
export const MAX_CONFLICTS = 15;
export const MAX_UNAVAILABLE = 10;
export const MAX_WAIT_S = 10;

export function accountFileText(eventId: string, savedAt?: string): string {
  return JSON.stringify(savedAt === undefined ? { zonteAccount: true, eventId } : { zonteAccount: true, eventId, savedAt });
}

/** True when the file is JSON whose "savedAt" is a text: the meeting was confirmed before. */
export function alreadySaved(text: string): boolean {
  try {
    const v = JSON.parse(text) as { savedAt?: unknown } | null;
    return v !== null && typeof v === "object" && typeof v.savedAt === "string";
  } catch {
    return false;
  }
}

/** Every final caption's trimmed, non-empty text occurs in the transcript. */
export function allOnDisk(finals: readonly string[], transcript: string): boolean {
  return finals.every((t) => t.trim() === "" || transcript.includes(t.trim()));
}

export interface ConfirmDeps {
  folder: string;
  eventId: string;
  server: string | null;
  key: string | null;
  /** The account stream saw a gap in the caption ids, or no clean end. */
  incomplete: boolean;
  finals(): readonly string[];
  readText(path: string): Promise<string>;
  writeText(path: string, text: string): Promise<void>;
  confirm(server: string, key: string, eventId: string): Promise<{ status: number; deleted?: number; retryAfter?: number }>;
  sleep(ms: number): Promise<void>;
  now(): Date;
  trace(data: Record<string, unknown>): void;
}

/** Runs the confirmation once; every outcome ends in one "saved" trace line (none when done before). */
export async function confirmSavedMeeting(d: ConfirmDeps): Promise<void> {
  const file = `${d.folder}/${ACCOUNT_FILE}`;
  const current = await d.readText(file).catch(() => "");
  if (alreadySaved(current)) return;
  if (d.incomplete) return d.trace({ at: "incomplete" });
  if (!d.server || !d.key) return d.trace({ at: "no_key" });

  let onDisk = false;
  for (let i = 0; i < DISK_CHECKS && !onDisk; i++) {
    if (i > 0) await d.sleep(DISK_CHECK_MS);
    const transcript = await d.readText(`${d.folder}/transcript.txt`).catch(() => "");
    onDisk = allOnDisk(d.finals(), transcript);
  }
  if (!onDisk) return d.trace({ at: "not_on_disk" });

  let conflicts = 0;
  let unavailable = 0;
  for (;;) {
    let answer: { status: number; deleted?: number; retryAfter?: number };
    try {
      answer = await d.confirm(d.server, d.key, d.eventId);
    } catch {
      answer = { status: 0 };
    }
    if (answer.status === 200) {
      d.trace(answer.deleted === undefined ? { at: "ok" } : { at: "ok", deleted: answer.deleted });
      await d.writeText(file, accountFileText(d.eventId, d.now().toISOString())).catch(() => undefined);
      return;
    }
    if (answer.status === 409) {
      if (++conflicts >= MAX_CONFLICTS) return d.trace({ at: "gave_up", status: 409 });
    } else if (answer.status === 0 || answer.status === 503) {
      if (++unavailable >= MAX_UNAVAILABLE) return d.trace({ at: "gave_up", status: answer.status });
    } else {
      return d.trace({ at: "refused", status: answer.status });
    }
    const fallback = answer.status === 409 ? 2 : 1;
    await d.sleep(Math.min(answer.retryAfter ?? fallback, MAX_WAIT_S) * 1000);
  }
}
