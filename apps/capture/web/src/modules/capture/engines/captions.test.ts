import { describe, expect, it } from "vitest";
import {
  HISTORY_LIMIT,
  createLocalCaptionBus,
  foldCaption,
  freshFold,
  localCaptionSource,
  type CaptionFold,
  type CaptionMessage,
} from "./captions";

const NOW = 1_772_442_000_000;
const opts = { translationsShown: true, now: () => NOW };

function run(messages: (CaptionMessage | string | Record<string, unknown>)[], translationsShown = true): CaptionFold {
  let f = freshFold();
  for (const m of messages) f = foldCaption(f, typeof m === "string" ? m : JSON.stringify(m), { ...opts, translationsShown });
  return f;
}

const final = (text: string, extra: Record<string, unknown> = {}) => ({ type: "transcript", text, isFinal: true, ...extra });
const interim = (text: string, extra: Record<string, unknown> = {}) => ({ type: "transcript", text, isFinal: false, ...extra });

describe("caption fold: finals and the history", () => {
  it.each([
    ["same numeric id twice (a replay) is kept once", [final("a", { id: 1 }), final("a again", { id: 1 })], ["a"]],
    ["new ids are kept even with equal text", [final("a", { id: 1 }), final("a", { id: 2 })], ["a", "a"]],
    ["id-less repeat of the last final is kept once", [final("hello"), final(" hello ")], ["hello"]],
    ["id-less same text after another final is kept again", [final("x"), final("y"), final("x")], ["x", "y", "x"]],
    ["blank final adds nothing", [final("   ", { id: 3 })], []],
    ["a blank final with an id does not burn the id", [final(" ", { id: 4 }), final("late", { id: 4 })], ["late"]],
    ["interims never reach the history", [interim("one"), interim("one two")], []],
  ])("%s", (_name, messages, texts) => {
    const f = run(messages);
    expect(f.state.history.map((l) => l.text.trim())).toEqual(texts);
    expect(f.state.finalsCount).toBe(texts.length);
  });

  it("every transcript becomes source; a blank final updates source only", () => {
    const f = run([final("kept", { id: 1, ts: 5, speaker: "them" }), final("  ", { speaker: "you" })]);
    expect(f.state.source).toEqual({ text: "  ", isFinal: true, speaker: "you" });
    expect(f.state.history).toEqual([{ kind: "source", text: "kept", ts: 5, id: 1, speaker: "them" }]);
  });

  it("takes now for a final without ts, and drops unknown speakers", () => {
    const f = run([final("x", { speaker: "boss" })]);
    expect(f.state.history).toEqual([{ kind: "source", text: "x", ts: NOW }]);
  });

  it("keeps the last 500 lines; finalsCount keeps counting", () => {
    const msgs = Array.from({ length: HISTORY_LIMIT + 1 }, (_, i) => final(`line ${i}`, { id: i }));
    const f = run(msgs);
    expect(f.state.history).toHaveLength(HISTORY_LIMIT);
    expect(f.state.history[0].text).toBe("line 1");
    expect(f.state.history.at(-1)!.text).toBe("line 500");
    expect(f.state.finalsCount).toBe(HISTORY_LIMIT + 1);
  });

  it.each([
    ["much shorter restart, same speaker", [interim("one two three four", { speaker: "you" }), interim("one", { speaker: "you" })], 1],
    ["half exactly is not shorter than half", [interim("abcd"), interim("ab")], 0],
    ["other speaker", [interim("one two three four", { speaker: "you" }), interim("x", { speaker: "them" })], 0],
    ["after a final", [final("one two three four"), interim("x")], 0],
    ["a final after an interim", [interim("one two three four"), final("x")], 0],
  ])("orphan interim drops: %s", (_n, msgs, want) => {
    expect(run(msgs).state.orphanInterimDrops).toBe(want);
  });
});

describe("caption fold: other messages", () => {
  it("translations: counted always, kept only when shown, repeats per language dropped", () => {
    const msgs = [
      { type: "translated", lang: "en", text: "Hi", source_ids: [1, "2", 3] },
      { type: "translated", lang: "en", text: " Hi " },
      { type: "translated", lang: "de", text: "Hi" },
      { type: "translated", lang: "de", text: "  " },
      { type: "translated", lang: "sv", text: "Hej", source_ids: ["x"] },
    ];
    const shown = run(msgs);
    expect(shown.state.translationFrames).toBe(5);
    expect(shown.state.translations).toEqual({ en: "Hi", de: "Hi", sv: "Hej" });
    expect(shown.state.history).toEqual([
      { kind: "translation", text: "Hi", ts: NOW, lang: "en", sourceIds: [1, 3] },
      { kind: "translation", text: "Hi", ts: NOW, lang: "de" },
      { kind: "translation", text: "Hej", ts: NOW, lang: "sv" },
    ]);
    const hidden = run(msgs, false);
    expect(hidden.state.translationFrames).toBe(5);
    expect(hidden.state.translations).toEqual({});
    expect(hidden.state.history).toEqual([]);
  });

  it.each([
    ["stream_ended", [{ type: "stream_ended" }], "finalizing", null],
    ["event_end straight from live", [{ type: "event_end", reason: "stt_lost" }], "ended", "stt_lost"],
    ["event_end after stream_ended", [{ type: "stream_ended" }, { type: "event_end" }], "ended", null],
    ["stream_ended after event_end", [{ type: "event_end", reason: 5 }, { type: "stream_ended" }], "finalizing", null],
  ])("phase: %s", (_n, msgs, phase, reason) => {
    const s = run(msgs as CaptionMessage[]).state;
    expect(s.phase).toBe(phase);
    expect(s.endReason).toBe(reason);
  });

  it("summaries in order, only with lang and text", () => {
    const s = run([
      { type: "summary", lang: "no", text: "Kort" },
      { type: "summary", lang: "en" },
      { type: "summary", lang: "en", text: "Short" },
    ] as CaptionMessage[]).state;
    expect(s.summaries).toEqual([
      { lang: "no", text: "Kort" },
      { lang: "en", text: "Short" },
    ]);
  });

  it.each([
    ["degraded you, recovered them: you stays", [["stt_degraded", "you"], ["stt_recovered", "them"]], { you: true, them: false, unattributed: false }, 1],
    ["unattributed cleared only without speaker", [["stt_degraded", undefined], ["stt_recovered", "you"]], { you: false, them: false, unattributed: true }, 1],
    ["unattributed cleared", [["stt_degraded", undefined], ["stt_recovered", undefined]], { you: false, them: false, unattributed: false }, 1],
    ["two episodes", [["stt_degraded", "them"], ["stt_recovered", "them"], ["stt_degraded", "you"]], { you: true, them: false, unattributed: false }, 2],
    ["overlapping legs are one episode", [["stt_degraded", "them"], ["stt_degraded", "you"], ["stt_recovered", "them"]], { you: true, them: false, unattributed: false }, 1],
  ])("degraded legs: %s", (_n, steps, legs, episodes) => {
    const s = run((steps as [string, string | undefined][]).map(([type, speaker]) => ({ type, ...(speaker ? { speaker } : {}) }))).state;
    expect(s.sttDegradedLegs).toEqual(legs);
    expect(s.sttDegraded).toBe(legs.you || legs.them || legs.unattributed);
    expect(s.sttDegradedEpisodes).toBe(episodes);
  });

  it.each([["not json"], ["[1,2]"], ["null"], ['"text"'], ['{"type":"bogus"}'], ['{"type":"stt_recovered"}']])(
    "ignores %s without changing the state",
    (data) => {
      const f = freshFold();
      expect(foldCaption(f, data, opts)).toBe(f);
    },
  );
});

describe("local caption bus", () => {
  const collect = (bus: ReturnType<typeof createLocalCaptionBus>) => {
    const got: unknown[] = [];
    const off = bus.subscribe((e) => got.push(JSON.parse(e.data)));
    return { got, off };
  };

  it("two-sided: speakers, ids from 1, trimmed finals for the summary, blank finals dropped", () => {
    let t = new Date(2026, 2, 2, 9, 5, 7).getTime();
    const bus = createLocalCaptionBus(() => t);
    bus.reset(true);
    const { got } = collect(bus);
    bus.push({ leg: "you", kind: "interim", text: "hel" });
    bus.push({ leg: "you", kind: "final", text: " hello " });
    bus.push({ leg: "them", kind: "final", text: "   " });
    t += 1000;
    bus.push({ leg: "them", kind: "final", text: "hi" });
    bus.push({ leg: "them", kind: "closed" });
    expect(got).toEqual([
      { type: "transcript", text: "hel", isFinal: false, speaker: "you" },
      { type: "transcript", text: " hello ", isFinal: true, id: 1, ts: t - 1000, speaker: "you" },
      { type: "transcript", text: "hi", isFinal: true, id: 2, ts: t, speaker: "them" },
    ]);
    expect(bus.finals()).toEqual([
      { ts: "09:05:07", text: "hello", speaker: "you" },
      { ts: "09:05:08", text: "hi", speaker: "them" },
    ]);
  });

  it("one-sided: no speaker on transcripts, but notices still name the leg", () => {
    const bus = createLocalCaptionBus(() => 0);
    bus.reset(false);
    const { got } = collect(bus);
    bus.push({ leg: "you", kind: "final", text: "x" });
    bus.push({ leg: "you", kind: "degraded" });
    expect(got).toEqual([
      { type: "transcript", text: "x", isFinal: true, id: 1, ts: 0 },
      { type: "stt_degraded", speaker: "you" },
    ]);
    expect(bus.finals()).toEqual([{ ts: new Date(0).toTimeString().slice(0, 8), text: "x" }]);
  });

  it("a late subscriber gets the kept messages first, in order, then new ones; reset forgets them", () => {
    const bus = createLocalCaptionBus(() => 7);
    bus.reset(true);
    bus.push({ leg: "you", kind: "final", text: "a" });
    bus.push({ leg: "you", kind: "interim", text: "b" });
    bus.push({ leg: "them", kind: "final", text: "c" });
    bus.push({ leg: "them", kind: "degraded" });
    bus.push({ leg: "you", kind: "final", text: "d" });
    const { got, off } = collect(bus);
    expect(got.map((m: any) => m.text ?? m.type)).toEqual(["a", "c", "stt_degraded", "d"]);
    bus.streamEnded();
    bus.summary("en", "S");
    bus.eventEnd();
    off();
    bus.push({ leg: "you", kind: "final", text: "after" });
    expect(got.slice(4)).toEqual([{ type: "stream_ended" }, { type: "summary", lang: "en", text: "S" }, { type: "event_end" }]);
    const g = bus.generation();
    bus.reset(false);
    expect(bus.generation()).toBe(g + 1);
    expect(bus.finals()).toEqual([]);
    expect(collect(bus).got).toEqual([]);
  });

  it("every listener gets the same serialised text; the source passes nothing while disabled", () => {
    const bus = createLocalCaptionBus(() => 1);
    bus.reset(false);
    const a: string[] = [];
    const b: string[] = [];
    const offA = localCaptionSource(bus, true).subscribe((e) => a.push(e.data));
    localCaptionSource(bus, false).subscribe((e) => b.push(e.data));
    bus.push({ leg: "you", kind: "final", text: "x" });
    expect(a).toEqual(['{"type":"transcript","text":"x","isFinal":true,"id":1,"ts":1}']);
    expect(b).toEqual([]);
    expect(localCaptionSource(bus, false).connected).toBe(false);
    offA();
  });
});
