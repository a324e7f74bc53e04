import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../../platform/i18n/translator";
import { readinessOf } from "../engines/aiStatus";
import { downDelay, legState } from "../engines/legStatus";
import { insertBlockAfter, removeBlock } from "../folder/notes";
import { micLabel, prefEntries, readPrefs, setupLanguageText, setupReady, setupTooltip, type CapturePrefs } from "./prefs";

const t = makeTranslator("en");
const stored = (entries: Record<string, string>) => (k: string) => entries[k] ?? null;

describe("stored preferences", () => {
  it.each<[string, Record<string, string>, CapturePrefs]>([
    ["first run", {}, { yourLang: "no", theirLang: "en", dual: true, translateTo: null }],
    ["older your-language key", { "zonte-capture.myLang": "sv" }, { yourLang: "sv", theirLang: "en", dual: true, translateTo: null }],
    [
      "newer key wins",
      { "zonte-capture.myLang": "sv", "zonte-capture.yourLang": "da" },
      { yourLang: "da", theirLang: "en", dual: true, translateTo: null },
    ],
    ["in the room", { "zonte-capture.dual": "0" }, { yourLang: "no", theirLang: "en", dual: false, translateTo: null }],
    ["anything but 0 is an online call", { "zonte-capture.dual": "no" }, { yourLang: "no", theirLang: "en", dual: true, translateTo: null }],
    [
      "older translate form 1 means your language",
      { "zonte-capture.yourLang": "sv", "zonte-capture.translate": "1" },
      { yourLang: "sv", theirLang: "en", dual: true, translateTo: "sv" },
    ],
    [
      "1 with an unknown your language is off",
      { "zonte-capture.yourLang": "xx", "zonte-capture.translate": "1" },
      { yourLang: "xx", theirLang: "en", dual: true, translateTo: null },
    ],
    ["unknown code is off", { "zonte-capture.translate": "xx" }, { yourLang: "no", theirLang: "en", dual: true, translateTo: null }],
    ["known code", { "zonte-capture.translate": "pl" }, { yourLang: "no", theirLang: "en", dual: true, translateTo: "pl" }],
    ["empty is off", { "zonte-capture.translate": "" }, { yourLang: "no", theirLang: "en", dual: true, translateTo: null }],
  ])("%s", (_n, entries, want) => {
    expect(readPrefs(stored(entries))).toEqual(want);
  });

  it("writes what it reads back", () => {
    const p: CapturePrefs = { yourLang: "de", theirLang: "zh", dual: false, translateTo: "fr" };
    expect(readPrefs(stored(Object.fromEntries(prefEntries(p))))).toEqual(p);
    expect(Object.fromEntries(prefEntries({ ...p, dual: true, translateTo: null }))).toEqual({
      "zonte-capture.yourLang": "de",
      "zonte-capture.theirLang": "zh",
      "zonte-capture.dual": "1",
      "zonte-capture.translate": "",
    });
  });
});

describe("setup summary", () => {
  const prefs: CapturePrefs = { yourLang: "no", theirLang: "en", dual: true, translateTo: "de" };
  it.each([
    ["nothing picked", { wherePicked: false, theirPicked: false, prefs, hostedAccount: false }, "NO ⇄ ?"],
    ["online, their language not picked", { wherePicked: true, theirPicked: false, prefs, hostedAccount: false }, "NO ⇄ ? → DE"],
    ["online, all picked", { wherePicked: true, theirPicked: true, prefs, hostedAccount: false }, "NO ⇄ EN → DE"],
    ["hosted account never shows translation", { wherePicked: true, theirPicked: true, prefs, hostedAccount: true }, "NO ⇄ EN"],
    ["in the room", { wherePicked: true, theirPicked: false, prefs: { ...prefs, dual: false }, hostedAccount: false }, "NO"],
  ])("%s", (_n, view, want) => {
    expect(setupLanguageText(view)).toBe(want);
  });

  it("tooltip joins where, languages and microphone", () => {
    const view = { wherePicked: false, theirPicked: false, prefs, hostedAccount: false };
    expect(setupTooltip(t, view, "USB mic")).toBe("Where is the meeting? · NO ⇄ ? · USB mic");
    expect(setupTooltip(t, { ...view, wherePicked: true, prefs: { ...prefs, dual: false } }, null)).toBe("In the room · NO");
  });

  it.each([
    [false, false, true, false],
    [true, false, true, false],
    [true, true, true, true],
    [true, false, false, true],
  ])("ready: where %s, their %s, online %s -> %s", (wherePicked, theirPicked, dual, want) => {
    expect(setupReady({ wherePicked, theirPicked, prefs: { ...prefs, dual } })).toBe(want);
  });

  it("microphone label falls back to the first six characters of the id", () => {
    expect(micLabel(t, { deviceId: "abcdef123456", label: "" })).toBe("mic abcdef");
    expect(micLabel(t, { deviceId: "x", label: "Headset" })).toBe("Headset");
    expect(micLabel(t, undefined)).toBeNull();
  });
});

describe("AI readiness", () => {
  it.each([
    [{ ready: true, account: true, reason: "Sign in in Settings to use AI" }, true, true, "capture.setup.aiNotReadyTitle"],
    [{ ready: false, reason: "Sign in in Settings to use AI" }, false, false, "capture.setup.aiSignInTitle"],
    [{ ready: false, reason: "Sign in in Settings to use AI." }, false, false, "capture.setup.aiNotReadyTitle"],
    [{ ready: false, reason: "Add the Google Cloud project to ai.json" }, false, false, "capture.setup.aiProjectTitle"],
    [{ ready: false, reason: "ai.json: bad region" }, false, false, "capture.setup.aiProjectInvalidTitle"],
    [{ ready: "yes", account: 1 }, false, false, "capture.setup.aiNotReadyTitle"],
    [null, false, false, "capture.setup.aiNotReadyTitle"],
    ["ready", false, false, "capture.setup.aiNotReadyTitle"],
  ])("%j", (answer, ready, account, key) => {
    expect(readinessOf(answer)).toEqual({ ready, account, notReadyHintKey: key });
  });
});

describe("leg dot and note blocks", () => {
  it.each([
    [true, null],
    [null, 15_000],
    [false, 4_000],
  ])("down after: up %j -> %j", (up, want) => {
    expect(downDelay(up)).toBe(want);
  });
  it.each([
    [true, true, true, "down"],
    [false, true, true, "muted"],
    [false, false, true, "degraded"],
    [false, false, false, "ok"],
  ])("state down %s muted %s degraded %s -> %s", (down, muted, degraded, want) => {
    expect(legState(down, muted, degraded)).toBe(want);
  });
  it("blocks insert after and remove by index; each new block gets its own UUID", () => {
    const blocks = [
      { id: "a", at: 1, text: "a" },
      { id: "b", at: 2, text: "b" },
    ];
    const grown = insertBlockAfter(blocks, 0, 9);
    expect(grown).toEqual([blocks[0], { id: expect.any(String), at: 9, text: "" }, blocks[1]]);
    expect(grown[1].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(insertBlockAfter(blocks, 0, 9)[1].id).not.toBe(grown[1].id);
    expect(removeBlock(blocks, 1)).toEqual([blocks[0]]);
  });
});
