import { describe, expect, it } from "vitest";
import {
  describeLang,
  describeLangName,
  entryText,
  normaliseDescription,
  photoFileName,
  toBase64,
  transcriptTail,
  validPhotoLimit,
  visualText,
  type VisualEntry,
} from "./visual";
import type { HistoryLine } from "../engines/captions";

const at = (h: number, m: number, s: number) => new Date(2026, 2, 2, h, m, s).getTime();
const entry = (over: Partial<VisualEntry>): VisualEntry => ({
  id: "x",
  file: "photo_01.jpg",
  takenAt: at(9, 5, 7),
  source: "camera",
  status: "pending",
  ...over,
});

describe("image files and descriptions", () => {
  it("numbers files with two digits at least, by type", () => {
    expect([photoFileName(1, "image/jpeg"), photoFileName(2, "image/png"), photoFileName(100, "image/jpeg")]).toEqual([
      "photo_01.jpg",
      "photo_02.png",
      "photo_100.jpg",
    ]);
  });

  it("keeps a screenshot's lines trimmed and makes any other text one line", () => {
    expect(normaliseDescription("Title line\n\n   second line   \n", "screenshot")).toBe("Title line\nsecond line");
    expect(normaliseDescription("  A desk \r\n\n  with a lamp.\n", undefined)).toBe("A desk with a lamp.");
    expect(normaliseDescription(" \n \n ", "screenshot")).toBe("");
  });

  it("accepts only the photo limits of the known shapes", () => {
    expect(validPhotoLimit({ kind: "hour", minutes: 2 })).toEqual({ kind: "hour", minutes: 2 });
    expect(validPhotoLimit({ kind: "credits", limit: 50 })).toEqual({ kind: "credits", limit: 50 });
    expect(validPhotoLimit({ kind: "credits", limit: 100_001 })).toBeUndefined();
    expect(validPhotoLimit({ kind: "hour", minutes: 1.5 })).toBeUndefined();
    expect(validPhotoLimit({ kind: "other" })).toBeUndefined();
    expect(validPhotoLimit("photos")).toBeUndefined();
  });
});

describe("the texts of an entry", () => {
  const cases: [string, Partial<VisualEntry>, string, string][] = [
    // name, entry, text in a view (key or own text), visual.txt text
    ["described photo", { status: "described", text: "A whiteboard." }, "A whiteboard.", "A whiteboard."],
    ["described screenshot", { status: "described", kind: "screenshot", text: "Title\nsecond" }, "Title", "Title ¶ second"],
    ["pending photo", {}, "capture.visual.pending", "(description pending)"],
    ["pending screenshot", { kind: "screenshot" }, "capture.visual.reading", "(description pending)"],
    ["no describer", { status: "failed", failure: "unavailable" }, "capture.visual.unavailable", "(no description — unavailable)"],
    ["failed", { status: "failed", failure: "failed" }, "capture.visual.failed", "(no description — failed)"],
    ["photos used", { status: "failed", failure: "failed", photoLimit: { kind: "photos" } }, "capture.visual.photosUsed", "(not added — no credits left)"],
    ["credits", { status: "failed", failure: "failed", photoLimit: { kind: "credits", limit: 5 } }, "capture.visual.creditsLimit", "(not added — no credits left)"],
    ["hour", { status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: 2 } }, "capture.visual.hourUsed", "(not added — photo limit reached)"],
    ["hour, one minute", { status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: 1 } }, "capture.visual.hourUsedOne", "(not added — photo limit reached)"],
    ["meeting", { status: "failed", failure: "failed", photoLimit: { kind: "meeting" } }, "capture.visual.meetingUsed", "(not added — photo limit reached)"],
  ];
  it.each(cases)("%s", (_name, over, shown, line) => {
    const e = entry(over);
    const t = entryText(e);
    expect(t.text ?? t.key).toBe(shown);
    expect(t.muted).toBe(e.status !== "described");
    expect(visualText([e])).toBe(`[09:05:07] photo_01.jpg: ${line}\n`);
  });

  it("shows every line of a screenshot in the all-images view and the hour's minutes", () => {
    expect(entryText(entry({ status: "described", kind: "screenshot", text: "a\nb" }), true).text).toBe("a\nb");
    expect(entryText(entry({ status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: 2 } })).params).toEqual({ minutes: 2 });
  });

  it("lists entries in order, one line each", () => {
    const text = visualText([
      entry({ status: "described", text: "One" }),
      entry({ file: "photo_02.png", takenAt: at(14, 0, 59), status: "failed", failure: "unavailable" }),
    ]);
    expect(text).toBe("[09:05:07] photo_01.jpg: One\n[14:00:59] photo_02.png: (no description — unavailable)\n");
    expect(visualText([])).toBe("");
  });
});

describe("the context of a description", () => {
  it("reads the language setting as a code and as an English name", () => {
    expect([describeLang("no"), describeLang("EN-gb"), describeLang("x1"), describeLang("")]).toEqual(["no", "en", "en", "en"]);
    expect([describeLangName("no"), describeLangName("de-AT"), describeLangName("fi")]).toEqual(["Norwegian", "German", "English"]);
  });

  it("takes the last 20 spoken lines with their speakers, never translations, cut to 500 code points", () => {
    const history: HistoryLine[] = [
      { kind: "source", text: "  first  ", ts: 1, speaker: "you" },
      { kind: "translation", text: "oversatt", ts: 2, lang: "no" },
      { kind: "source", text: "   ", ts: 3 },
      { kind: "source", text: "no speaker", ts: 4 },
    ];
    expect(transcriptTail(history)).toEqual(["YOU: first", "no speaker"]);
    const many: HistoryLine[] = Array.from({ length: 25 }, (_, i) => ({ kind: "source", text: `line ${i}`, ts: i, speaker: "them" }));
    const tail = transcriptTail(many);
    expect(tail).toHaveLength(20);
    expect(tail[0]).toBe("THEM: line 5");
    const long = transcriptTail([{ kind: "source", text: "😀".repeat(600), ts: 0 }])[0];
    expect(Array.from(long)).toHaveLength(500);
  });

  it("builds base64 across slices the same as in one go", () => {
    const bytes = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 7) % 256);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});
