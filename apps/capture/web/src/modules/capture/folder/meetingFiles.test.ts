import { describe, expect, it } from "vitest";
import { metadataText, notesText, readNotesText, stampedLine, summaryFileText, transcriptHeader, translatedLine } from "./meetingFiles";
import { freeFolderCopy, meetingFolderName } from "../session/session";
import { detailsDraftText, readDetailsDraft } from "./useNotesSave";

const AT = new Date(2025, 1, 3, 9, 5, 7);

describe("folder names", () => {
  it.each([
    ["Weekly Sync", 1, "weekly-sync_2025-02-03_090503"],
    ["!!!", 1, "zonte-broadcast_2025-02-03_090503"],
    ["Møte", 1, "m-te_2025-02-03_090503"],
    ["capture", 1, "capture_2025-02-03_090503"],
    ["Weekly Sync", 2, "weekly-sync-2_2025-02-03_090503"],
    ["!!!", 3, "zonte-broadcast-3_2025-02-03_090503"],
  ])("%s (copy %i) → %s", (seed, copy, want) => {
    const name = meetingFolderName(seed, new Date(2025, 1, 3, 9, 5, 3), copy);
    expect(name).toBe(want);
    expect(name).toMatch(/^[a-z0-9-]+_\d{4}-\d{2}-\d{2}_\d{6}$/);
  });
});

describe("two Starts in one second with one title", () => {
  it("the second gets a folder of its own, the third another", () => {
    const start = new Date(2025, 1, 3, 9, 5, 3);
    const used = new Set<string>();
    const names = [0, 1, 2].map(() => {
      const name = meetingFolderName("Weekly Sync", start, freeFolderCopy(used, "Weekly Sync", start));
      used.add(name);
      return name;
    });
    expect(names).toEqual(["weekly-sync_2025-02-03_090503", "weekly-sync-2_2025-02-03_090503", "weekly-sync-3_2025-02-03_090503"]);
    expect(freeFolderCopy(used, "Weekly Sync", new Date(2025, 1, 3, 9, 5, 4))).toBe(1);
    expect(freeFolderCopy(used, "Other", start)).toBe(1);
  });
});

describe("stamped lines", () => {
  it.each([
    ["one-sided caption", stampedLine("Hello everyone", AT), "[09:05:07] Hello everyone\n"],
    ["your side", stampedLine("  Hi  ", AT, "you"), "[09:05:07] YOU: Hi\n"],
    ["their side", stampedLine("Hei", AT, "them"), "[09:05:07] THEM: Hei\n"],
    ["line breaks kept, stamp once", stampedLine("a\nb", new Date(2025, 0, 1, 0, 0, 0)), "[00:00:00] a\nb\n"],
    ["translation with sources", translatedLine(" Hello ", [3, 4], AT), "[09:05:07] [src 3,4] Hello\n"],
    ["translation without sources", translatedLine("Hello", [], AT), "[09:05:07] Hello\n"],
    ["translation, sources unknown", translatedLine("Hello", undefined, AT), "[09:05:07] Hello\n"],
  ])("%s", (_n, got, want) => expect(got).toBe(want));
});

describe("summary files", () => {
  it.each([
    ["They agreed.", "They agreed.\n"],
    ["Two lines.\nSecond.", "Two lines.\nSecond.\n"],
    ["Ends well.\n", "Ends well.\n"],
    ["", ""],
  ])("%j is written as %j", (text, file) => expect(summaryFileText(text)).toBe(file));
});

describe("transcript header", () => {
  it.each([
    ["no fields: no header", { name: " ", participants: "", topic: "", references: "\n" }, ""],
    [
      "all fields, references on several lines",
      { name: " Weekly Sync ", participants: "Ann, Bo", topic: "Plan", references: "doc A  \n  doc B\r\ndoc C" },
      "# Meeting: Weekly Sync\n# Participants: Ann, Bo\n# Topic: Plan\n# References: doc A, doc B, doc C\n" +
        "----------------------------------------\n",
    ],
    [
      "only the topic",
      { name: "", participants: "", topic: "Budget", references: "" },
      "# Topic: Budget\n----------------------------------------\n",
    ],
  ])("%s", (_n, fields, want) => expect(transcriptHeader(fields)).toBe(want));
});

describe("notes text", () => {
  const day = new Date(2025, 1, 3);
  const at = (h: number, m: number, s: number) => new Date(2025, 1, 3, h, m, s).getTime();

  it("skips blank blocks and reads a two-line block back as one", () => {
    const blocks = [
      { at: at(9, 0, 1), text: "Agenda" },
      { at: at(9, 0, 2), text: "   " },
      { at: at(9, 1, 0), text: " first\nsecond " },
    ];
    const text = notesText(blocks);
    expect(text).toBe("[09:00:01] Agenda\n[09:01:00] first\nsecond\n");
    expect(readNotesText(text, day)).toEqual([
      { at: at(9, 0, 1), text: "Agenda" },
      { at: at(9, 1, 0), text: "first\nsecond" },
    ]);
  });

  it.each([
    ["empty", "", []],
    ["lines before the first stamp are dropped", "loose\n[10:00:00] x\n", [{ at: at(10, 0, 0), text: "x" }]],
    ["a bad stamp is a continuation", "[10:00:00] x\n[1:00:00] y", [{ at: at(10, 0, 0), text: "x\n[1:00:00] y" }]],
    ["only one trailing empty line is ignored", "[10:00:00] x\n\n", [{ at: at(10, 0, 0), text: "x\n" }]],
  ])("reading: %s", (_n, text, want) => expect(readNotesText(text, day)).toEqual(want));
});

describe("meeting.json", () => {
  it("keys in order, empty values left out, two-space indent and one line feed", () => {
    const text = metadataText({
      recordedBy: "zonte-open",
      name: "  Weekly Sync ",
      participants: " ",
      references: " a\nb ",
      startedAt: "2025-02-03T08:05:03.120Z",
      dual: true,
      yourLang: "no",
      theirLang: "en",
      endedAt: "2025-02-03T08:35:03.120Z",
      durationSeconds: 1800.4,
      micMutedSeconds: 0,
      eventId: "local-1738569903120",
      micDevice: "",
      appVersion: "1.2.3",
      visuals: [],
      calendarEvent: { id: "c1", title: "Sync" },
    });
    expect(text).toBe(
      `{
  "schemaVersion": 2,
  "name": "Weekly Sync",
  "references": "a\\nb",
  "startedAt": "2025-02-03T08:05:03.120Z",
  "dual": true,
  "yourLang": "no",
  "theirLang": "en",
  "endedAt": "2025-02-03T08:35:03.120Z",
  "durationSeconds": 1800,
  "micMutedSeconds": 0,
  "eventId": "local-1738569903120",
  "appVersion": "1.2.3",
  "calendarEvent": {
    "id": "c1",
    "title": "Sync"
  },
  "recordedBy": "zonte-open"
}
`,
    );
  });

  it("a one-sided meeting without title: dual false, no name, non-ASCII kept", () => {
    const m = JSON.parse(metadataText({ dual: false, yourLang: "no", topic: "Møte", recordedBy: "zonte-open" }));
    expect(Object.keys(m)).toEqual(["schemaVersion", "topic", "dual", "yourLang", "recordedBy"]);
    expect(metadataText({ topic: "Møte" })).toContain('"topic": "Møte"');
  });

  it("visual entries keep their optional keys only when set", () => {
    const m = JSON.parse(
      metadataText({
        visuals: [
          { file: "photo_01.jpg", takenAt: "t", source: "camera", status: "pending" },
          { file: "photo_02.png", takenAt: "t", source: "hotkey", status: "failed", kind: "screenshot", failure: "empty" },
        ],
      }),
    );
    expect(m.visuals).toEqual([
      { file: "photo_01.jpg", takenAt: "t", source: "camera", status: "pending" },
      { file: "photo_02.png", takenAt: "t", source: "hotkey", status: "failed", kind: "screenshot", failure: "empty" },
    ]);
  });
});

describe("details draft", () => {
  it.each([
    ["as typed, not trimmed", '{"name":" A ","participants":"","topic":"t","references":""}', { name: " A ", participants: "", topic: "t", references: "" }],
    ["non-text values count as empty", '{"name":"A","participants":3,"topic":null}', { name: "A", participants: "", topic: "", references: "" }],
    ["all blank is ignored", '{"name":"  ","topic":""}', null],
    ["emptied after a meeting", "{}", null],
    ["not JSON", "{nope", null],
    ["not an object", '["A"]', null],
  ])("%s", (_n, text, want) => expect(readDetailsDraft(text)).toEqual(want));

  it("writes the four values compactly, in their order", () => {
    expect(detailsDraftText({ references: "r\nx", topic: "", participants: "P", name: " N" })).toBe(
      '{"name":" N","participants":"P","topic":"","references":"r\\nx"}',
    );
  });
});
