import { describe, expect, it } from "vitest";
import { en } from "../../../platform/i18n/messages.en";
import {
  audioSourceName,
  dateFieldText,
  jobLine,
  loadJobs,
  localJobId,
  parseDateField,
  processingJobs,
  updateJob,
  uploadFolderName,
  type UploadJob,
} from "./uploadJobs";

const job = (over: Partial<UploadJob> = {}): UploadJob => ({
  id: "j1", filename: "a.mp3", folderName: "a_2026-03-02_100000", targets: [], sourceLang: "auto",
  status: "running", progress: "", detectedLang: null, error: null, ...over,
});

const shown = (j: UploadJob) => {
  const line = jobLine(j);
  return "key" in line ? en[line.key] : line.text;
};

describe("upload jobs", () => {
  it("shows a failed job's reason in words, else its progress or status", () => {
    const cases: [Partial<UploadJob>, string][] = [
      [{ status: "failed", reason: "interrupted" }, "Zonte closed before the upload finished — start it again"],
      [{ status: "failed", reason: "not-started" }, "the server never started this job — start it again"],
      [{ status: "failed", reason: "unauthorized" }, "the upload was refused — check the setup in Settings"],
      [{ status: "failed", reason: "unknown-job" }, "the server has no record of this job"],
      [{ status: "failed", reason: "result-missing" }, "the server no longer has the transcript"],
      [{ status: "failed", progress: "failed" }, "failed — try again"],
      [{ status: "transcribing", progress: "42%" }, "42%"],
      [{ status: "queued", progress: "" }, "queued"],
    ];
    for (const [over, text] of cases) expect(shown(job(over)), JSON.stringify(over)).toBe(text);
  });

  it("loads the saved list: a job caught uploading is interrupted, a job at the gateway is kept, anything else is empty", () => {
    const saved = [
      job({ id: "a", status: "uploading", progress: "uploading" }),
      job({ id: "b", status: "starting", progress: "starting" }),
      job({ id: "c", status: "done", progress: "done", source: "file-upload", syncKind: "meeting" }),
      { id: 7 },
      "junk",
    ];
    const jobs = loadJobs(JSON.stringify(saved));
    expect(jobs.map((j) => [j.id, j.status, j.progress, j.reason])).toEqual([
      ["a", "failed", "failed", "interrupted"],
      ["b", "starting", "starting", undefined],
      ["c", "done", "done", undefined],
    ]);
    expect(jobs[2]).toEqual(saved[2]);
    for (const text of [null, "", "{", "{}", '{"0":1}', "null", "42"]) expect(loadJobs(text), String(text)).toEqual([]);
  });

  it("names the recording's file and folder from the chosen file", () => {
    const at = new Date(2026, 2, 2, 9, 5, 7);
    const cases: [string, string, string][] = [
      ["Interview.M4A", "audio_source.m4a", "interview_2026-03-02_090507"],
      ["board.meeting.WAV", "audio_source.wav", "board-meeting_2026-03-02_090507"],
      ["noext", "audio_source", "noext_2026-03-02_090507"],
      [".hidden", "audio_source", "hidden_2026-03-02_090507"],
    ];
    for (const [name, file, folder] of cases) {
      expect(audioSourceName(name), name).toBe(file);
      expect(uploadFolderName(name, at), name).toBe(folder);
    }
  });

  it("reads the date field in local time and falls back to the file's time for anything else", () => {
    const fallback = new Date(2025, 0, 1, 8, 0).getTime();
    const cases: [string, number][] = [
      ["2026-03-02 14:30", new Date(2026, 2, 2, 14, 30).getTime()],
      ["2026-03-02T09:05", new Date(2026, 2, 2, 9, 5).getTime()],
      ["2026-3-2", new Date(2026, 2, 2).getTime()],
      [" 2026-03-02 ", new Date(2026, 2, 2).getTime()],
      ["2026-02-30", fallback],
      ["2026-03-02 25:00", fallback],
      ["2026-03-02 14:30:10", fallback],
      ["02.03.2026", fallback],
      ["", fallback],
    ];
    for (const [text, at] of cases) expect(parseDateField(text, fallback), text).toBe(at);
    expect(dateFieldText(new Date(2026, 2, 2, 9, 5, 59).getTime())).toBe("2026-03-02 09:05");
    expect(parseDateField(dateFieldText(fallback), 0)).toBe(fallback);
  });

  it("keeps a finished job finished under live-only changes, and the Home card lists each folder's newest unfinished job", () => {
    const list = [job({ id: "d", status: "done" }), job({ id: "r", status: "running" })];
    expect(updateJob(list, "d", { status: "failed" }, true)[0].status).toBe("done");
    expect(updateJob(list, "d", { id: "x" }, false)[0].id).toBe("x");
    expect(updateJob(list, "r", { status: "failed" }, true)[1].status).toBe("failed");

    const newestFirst = [
      job({ id: "n1", folderName: "f1", status: "running" }),
      job({ id: "o1", folderName: "f1", status: "failed" }),
      job({ id: "n2", folderName: "f2", status: "done" }),
      job({ id: "o2", folderName: "f2", status: "running" }),
      job({ id: "n3", folderName: "f3", status: "saving" }),
    ];
    expect(processingJobs(newestFirst).map((j) => j.id)).toEqual(["n1", "n3"]);
  });

  it("makes local ids of the time in base 36 and six random base-36 characters", () => {
    const id = localJobId(1_700_000_000_000);
    expect(id).toMatch(/^local-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(id.split("-")[1]).toBe((1_700_000_000_000).toString(36));
    expect(localJobId(0, () => 0.999)).toBe("local-0-zzzzzz");
  });
});
