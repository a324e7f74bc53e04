import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../platform/i18n/translator";
import { endNotices, recapFiles, recapMeta, summaryLanguages } from "./RecapDialog";

const t = makeTranslator("en");

describe("the Meeting saved dialog", () => {
  it.each([
    [0, 0, "0:00"],
    [65, 0, "1:05"],
    [65, 1, "1:05 · 1 language"],
    [3_725, 3, "1:02:05 · 3 languages"],
  ])("duration %i s with %i summaries reads %s", (seconds, summaries, text) => {
    expect(recapMeta(t, seconds, summaries)).toBe(text);
  });

  it("lists the transcript, then the summary in the user's language, then the others by name or code", () => {
    const list = (saved: boolean, langs: string[], own: string) => recapFiles(t, saved, langs, own).map((f) => `${f.file} = ${f.label}`);
    expect(list(true, ["EN", "no", "xx"], "no")).toEqual([
      "transcript.txt = Source transcript",
      "summary_no.txt = Norwegian summary · source",
      "summary_en.txt = English summary",
      "summary_xx.txt = xx summary",
    ]);
    expect(list(false, [], "en")).toEqual([]);
    expect(list(false, ["en"], "en")).toEqual(["summary_en.txt = English summary · source"]);
  });

  it("counts a language once, whatever later summaries for it say", () => {
    expect(summaryLanguages([{ lang: "EN" }, { lang: "no" }, { lang: "en" }, { lang: "" }, { lang: "NO" }])).toEqual(["EN", "no"]);
  });

  it.each<[string, { limit: number } | null, string | null, boolean, string[]]>([
    ["credits limit", { limit: 1200 }, "max_duration", true, ["Recording stopped at \u22121,200 credits. Top up to record again."]],
    ["credits used up", { limit: 0 }, "max_duration", true, ["Recording stopped: your credits are used up. Top up to record again."]],
    ["connection lost", null, "stt_lost", false, ["The meeting ended because Zonte lost the connection. What was said until then is saved."]],
    ["no speech", null, null, false, ["No speech was heard, so there is no transcript."]],
    ["credits and no speech", { limit: 5 }, "max_duration", false, ["Recording stopped at \u22125 credits. Top up to record again.", "No speech was heard, so there is no transcript."]],
    ["a plain end", null, "idle", true, []],
  ])("end notice: %s", (_, stop, reason, saved, notices) => {
    expect(endNotices(t, stop, reason, saved, "en-US")).toEqual(notices);
  });
});
