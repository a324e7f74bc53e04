import { describe, expect, it } from "vitest";
import { en } from "./messages.en";
import { chooseLocale, fill, formatTag, makeTranslator, translate, type MessageKey } from "./translator";

describe("fill", () => {
  it.each([
    ["{n} photos", { n: 3 }, "3 photos"],
    ["{n} photos", {}, "{n} photos"],
    ["{n} photos", undefined, "{n} photos"],
    ["no holes", { n: 1 }, "no holes"],
    ["{a} and {b}", { a: "A" }, "A and {b}"],
    ["{x_1}{x_1}", { x_1: 0 }, "00"],
    ["{ spaced } {}", { spaced: 1 }, "{ spaced } {}"],
    ["<b>{v}</b>", { v: "<i>" }, "<b><i></b>"],
    ["{a}", { a: "{b}", b: "no" }, "{b}"],
  ])("%s with %j", (text, params, want) => {
    expect(fill(text, params as Record<string, unknown> | undefined)).toBe(want);
  });
});

describe("translate", () => {
  it("falls back to the key itself, holes left as written", () => {
    expect(translate("en", "no.such.key {n}", { m: 1 })).toBe("no.such.key {n}");
  });
  it("shows English texts in the Norwegian locale", () => {
    expect(translate("nb", "shell.home.title")).toBe("Home");
    expect(makeTranslator("nb")("shell.update.downloading", { percent: 25 })).toBe("Downloading… 25%");
  });
  it("uses the Norwegian conventions only for formatting", () => {
    expect(formatTag("nb")).toBe("nb-NO");
    expect(formatTag("en")).toBe("en-GB");
  });
});

describe("chooseLocale", () => {
  it.each([
    ["en", "nb-NO", "en"],
    ["nb", "en-US", "nb"],
    ["de", "nn-NO", "nb"],
    [null, "no", "nb"],
    [null, " NB_no ", "nb"],
    [null, "en-US", "en"],
    [null, "sv", "en"],
    [null, "", "en"],
    ["", undefined, "en"],
  ])("stored %j, system %j -> %s", (stored, tag, want) => {
    expect(chooseLocale(stored, tag)).toBe(want);
  });
});

describe("message table", () => {
  const keys = Object.keys(en) as MessageKey[];
  it("has every key once with a text of its own", () => {
    // 434 fixed keys and the update notice's line for an install that waits for the meeting, plus
    // the legs' eleven texts (the status dot's ten and the missing computer sound), which have no
    // fixed keys of their own.
    expect(keys.filter((k) => !k.startsWith("capture.leg."))).toHaveLength(435);
    expect(keys.filter((k) => k.startsWith("capture.leg."))).toHaveLength(11);
    for (const key of keys) {
      expect(en[key].length, key).toBeGreaterThan(0);
      expect(en[key], key).not.toBe(key);
    }
  });
  it.each([
    ["shell.unknownRoute", ["module"]],
    ["shell.quit.runningOne", ["modules"]],
    ["shell.quit.ending", ["modules"]],
    ["shell.quit.listJoin", ["a", "b"]],
    ["shell.update.available", ["version"]],
    ["shell.update.downloading", ["percent"]],
    ["shell.sidebar.accountSignedInTitle", ["name", "email"]],
    ["shell.calendar.needsReconnect", ["provider"]],
    ["capture.panel.imageTooLarge", ["size", "max"]],
    ["meetings.hit.lines", ["from", "to"]],
  ] as [MessageKey, string[]][])("%s keeps its holes", (key, holes) => {
    for (const h of holes) expect(en[key]).toContain(`{${h}}`);
  });
  it("carries no macOS or Windows wording", () => {
    for (const key of keys) expect(en[key], key).not.toMatch(/⌘|Dock|Applications|Keychain|Snipping|Windows|macOS|Mac\b|Continuity/);
  });
});
