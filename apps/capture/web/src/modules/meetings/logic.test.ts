import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../platform/i18n/translator";
import {
  DEFAULT_FILTERS,
  dayStart,
  filtersToParams,
  isPictureName,
  isPlainId,
  lengthText,
  listParams,
  meetingFolderPath,
  normaliseError,
  orderFiles,
  parseImageLine,
  passagePlace,
  readProgress,
  searchParams,
  sizeText,
  snippetRuns,
  type Passage,
} from "./logic";

const t = makeTranslator("en");

describe("index failures", () => {
  it.each<[string, unknown, object]>([
    ["plain text", "boom", { code: -32603, message: "internal" }],
    ["no code", { message: "off" }, { code: -32603, message: "internal" }],
    ["empty message", { code: 1, message: "" }, { code: -32603, message: "internal" }],
    ["reason kept", { code: 1, message: "events_unreadable", data: { reason: "denied" } }, { code: 1, message: "events_unreadable", reason: "denied" }],
    ["unknown reason dropped", { code: 1, message: "events_unreadable", data: { reason: "weird" } }, { code: 1, message: "events_unreadable" }],
    ["file on delete_failed", { code: 1, message: "delete_failed", data: { file: "index.db" } }, { code: 1, message: "delete_failed", file: "index.db" }],
    ["file with a path dropped", { code: 1, message: "delete_failed", data: { file: "../x" } }, { code: 1, message: "delete_failed" }],
    ["file on another message dropped", { code: 1, message: "other", data: { file: "a" } }, { code: 1, message: "other" }],
  ])("%s", (_, failure, expected) => {
    expect(normaliseError(failure)).toEqual(expected);
  });

  it("progress payloads outside 0 ≤ done ≤ total are ignored", () => {
    expect(readProgress({ done: 1, total: 2 })).toEqual({ done: 1, total: 2 });
    for (const bad of [{ done: 3, total: 2 }, { done: -1, total: 2 }, { done: 1.5, total: 2 }, { done: "1", total: 2 }, null, 5])
      expect(readProgress(bad)).toBeUndefined();
  });
});

describe("request parameters", () => {
  it.each<[string, string, boolean]>([
    ["a real day", "2026-03-02", true],
    ["the 30th of February", "2026-02-30", false],
    ["month 13", "2026-13-01", false],
    ["wrong shape", "2026-3-2", false],
    ["empty", "", false],
  ])("From %s", (_, text, sent) => {
    expect(dayStart(text) !== undefined).toBe(sent);
  });

  it("From and To on one day select exactly that local day", () => {
    const p = filtersToParams({ ...DEFAULT_FILTERS, from: "2026-03-29", to: "2026-03-29" })!;
    expect(p.from).toBe(new Date(2026, 2, 29).getTime());
    expect(p.to).toBe(new Date(2026, 2, 30).getTime());
  });

  it.each<[string, Partial<typeof DEFAULT_FILTERS>, object | undefined]>([
    ["defaults", {}, undefined],
    ["short", { length: "short" }, { max_length: 899 }],
    ["medium", { length: "medium" }, { min_length: 900, max_length: 3599 }],
    ["long", { length: "long" }, { min_length: 3600 }],
    ["person sent as typed, trimmed", { person: "  ÅSE Ø " }, { person: "ÅSE Ø" }],
    ["blank person", { person: "   " }, undefined],
    ["images and kind", { photos: true, screenshots: true, kind: "upload" }, { has_photos: true, has_screenshots: true, kind: "upload" }],
  ])("filters: %s", (_, f, expected) => {
    expect(filtersToParams({ ...DEFAULT_FILTERS, ...f })).toEqual(expected);
  });

  it("list and search params leave defaults out", () => {
    expect(listParams(DEFAULT_FILTERS, "date", "desc")).toEqual({ limit: 500 });
    expect(listParams({ ...DEFAULT_FILTERS, kind: "live" }, "images", "asc")).toEqual({ limit: 500, sort: "images", order: "asc", filters: { kind: "live" } });
    expect(searchParams("  budget ", DEFAULT_FILTERS, "relevance")).toEqual({ q: "budget" });
    expect(searchParams("budget", DEFAULT_FILTERS, "date")).toEqual({ q: "budget", sort: "date" });
  });
});

describe("texts", () => {
  it.each<[number | null, string]>([
    [null, "—"],
    [29, "under 1 min"],
    [30, "1 min"],
    [899, "15 min"],
    [3570, "1 h"],
    [3720, "1 h 2 min"],
    [7200, "2 h"],
  ])("length %s", (s, text) => {
    expect(lengthText(t, s)).toBe(text);
  });

  it.each<[number | null, string]>([
    [null, "—"],
    [999, "999 byte"],
    [1_234_567, "1.2 MB"],
    [5_000_000_000_000, "5,000 GB"],
  ])("size %s", (b, text) => {
    expect(sizeText("en-GB", b)).toBe(text);
  });

  const p = (x: Partial<Passage>): Passage => ({
    passage: 1, source: "transcript", file: "t.txt", lang: null, at: null, line_start: 4, line_end: 4, fp: "f", snippet: "", ...x,
  });
  it.each<[string, Partial<Passage>, string]>([
    ["title", { source: "title", file: "" }, "Meeting details"],
    ["transcript line with time", { at: "00:01:02" }, "Transcript, 00:01:02, line 4"],
    ["notes lines", { source: "notes", line_end: 6 }, "Notes, lines 4–6"],
    ["translation", { source: "translation", lang: "de", at: "00:00:05" }, "Translation · German, 00:00:05, line 4"],
    ["summary", { source: "summary", lang: "xx-unknown" }, "Summary · xx-unknown"],
    ["screenshot", { source: "visual", photo: "photo_2.png", visual_kind: "screenshot" }, "Screenshot photo_2.png"],
    ["images without picture", { source: "visual" }, "Images, line 4"],
  ])("place: %s", (_, x, text) => {
    expect(passagePlace(t, "en-GB", p(x))).toBe(text);
  });
});

describe("snippet marks", () => {
  const show = (s: string) => snippetRuns(s).map((r) => (r.marked ? `[${r.text}]` : r.text)).join("|");
  it.each<[string, string, string]>([
    ["plain", "no marks", "no marks"],
    ["one match", "a \u0002b\u0003 c", "a |[b]| c"],
    ["end before begin", "\u0003x \u0002y\u0003", "x |[y]"],
    ["begin inside a mark dropped", "\u0002a\u0002b\u0003c", "[ab]|c"],
    ["neighbouring marks joined", "\u0002a\u0003\u0002b\u0003", "[ab]"],
    ["empty mark dropped", "x\u0002\u0003y", "xy"],
    ["unclosed mark", "x\u0002y", "x|[y]"],
    ["markup stays text", "<img src=x onerror=1>", "<img src=x onerror=1>"],
  ])("%s", (_, snippet, expected) => {
    expect(show(snippet)).toBe(expected);
  });
});

describe("meeting files", () => {
  it("orders summary, transcript, notes, images, translations, then by name", () => {
    const files = ["z.txt:other", "tr.de:translation", "tr.en:translation", "n:notes", "v:visual", "t:transcript", "s:summary"].map((x) => {
      const [name, source] = x.split(":");
      return { name, source };
    });
    expect(orderFiles(files).map((f) => f.name)).toEqual(["s", "t", "n", "v", "tr.de", "tr.en", "z.txt"]);
  });

  it.each<[string, object]>([
    ["[00:01:02] photo_1.jpg: Lead", { time: "00:01:02", name: "photo_1.jpg", lead: "Lead", text: [] }],
    ["[00:01:02] cam: Lead ¶ Text", { time: "00:01:02", name: "cam", lead: "Lead", text: ["Text"] }],
    ["[00:01:02] cam: a ¶ b ¶ c ¶ look", { time: "00:01:02", name: "cam", lead: "a", text: ["b", "c"], look: "look" }],
    ["[00:01:02] cam:", { time: "00:01:02", name: "cam", lead: "", text: [] }],
    ["[0:01:02] cam: no time", { lead: "[0:01:02] cam: no time", text: [] }],
    ["[00:01:02] two words: x", { lead: "[00:01:02] two words: x", text: [] }],
  ])("image line %s", (line, expected) => {
    expect(parseImageLine(line)).toEqual(expected);
  });

  it("reads pictures and opens folders only for plain names", () => {
    for (const id of ["", ".", "..", "a/b", "a\\b"]) expect(isPlainId(id)).toBe(false);
    expect(isPlainId("2026-03-02 Standup")).toBe(true);
    expect(isPictureName("photo_12.jpg")).toBe(true);
    for (const n of ["photo_.jpg", "photo_1.gif", "x/photo_1.jpg", "photo_1.jpg.exe"]) expect(isPictureName(n)).toBe(false);
    expect(meetingFolderPath("/home/u/Documents/", "m1")).toBe("/home/u/Documents/Zonte/events/m1");
    expect(meetingFolderPath("C:\\Users\\u\\Documents", "m1")).toBe("C:\\Users\\u\\Documents\\Zonte\\events\\m1");
    expect(meetingFolderPath("/home/u/Documents", "..")).toBeUndefined();
  });
});
