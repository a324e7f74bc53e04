import { describe, expect, it } from "vitest";
import { captionStreamAddress, noteCaption, toAccount, toCloud, withEvent, type AccountStreamRecord } from "./accountStream";

const fold = (messages: [string | undefined, boolean][]) =>
  messages.reduce<AccountStreamRecord>((r, [id, end]) => noteCaption(r, id, end), toAccount("https://h.example", "k"));

describe("account stream record", () => {
  it.each<[string, [string | undefined, boolean][], { lastId: number | null; incomplete: boolean; cleanEnd: boolean }]>([
    ["1, 2, end 3: complete and clean", [["1", false], ["2", false], ["3", true]], { lastId: 3, incomplete: false, cleanEnd: true }],
    ["1, 2, 4, end 5: clean end but incomplete", [["1", false], ["2", false], ["4", false], ["5", true]], { lastId: 5, incomplete: true, cleanEnd: true }],
    ["a replayed id changes nothing", [["1", false], ["2", false], ["1", false], ["2", false], ["3", true]], { lastId: 3, incomplete: false, cleanEnd: true }],
    ["an end that skips an id is not clean", [["1", false], ["3", true]], { lastId: 3, incomplete: true, cleanEnd: false }],
    ["an end as the first message with id 1 is clean", [["1", true]], { lastId: 1, incomplete: false, cleanEnd: true }],
    ["a message without id is a gap", [["1", false], [undefined, false]], { lastId: 1, incomplete: true, cleanEnd: false }],
    ["an end without id is not a gap", [["1", false], [undefined, true]], { lastId: 1, incomplete: false, cleanEnd: false }],
    ["ids that are not 1 to 15 digits are gaps", [["1", false], ["2a", false], ["1234567890123456", false], ["-3", false]], { lastId: 1, incomplete: true, cleanEnd: false }],
  ])("%s", (_, messages, want) => {
    expect(fold(messages)).toMatchObject(want);
  });

  it("event, key and address", () => {
    expect(withEvent(toCloud(), "e", "a")).toBe(toCloud());
    let r = withEvent(toAccount("https://h.example/base//", "k"), "ev/1 x", "a&b=c");
    expect(withEvent(r, null, null)).toBe(r);
    expect(captionStreamAddress(r)).toBe("https://h.example/base/api/events/ev%2F1%20x/stream?access=a%26b%3Dc");
    r = withEvent(r, "ev2", null);
    expect([r.eventId, r.access]).toEqual(["ev2", "a&b=c"]);
    expect(captionStreamAddress({ ...r, access: null })).toBeNull();
    expect(captionStreamAddress(toCloud())).toBeNull();
  });
});
