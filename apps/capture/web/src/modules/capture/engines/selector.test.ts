import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../../platform/i18n/translator";
import { accountFailureText, accountRefusalReason, directErrorText, hostedErrorText, type RememberedFailure } from "./selector";
import { liveStopLimitMs, readLiveEvent, startFailureKind, summaryLanguageName } from "./directEngine";

const t = makeTranslator("en");
const MIC = "Zonte cannot use the microphone. Check that it is connected, not muted and chosen as the input in your sound settings, then press Start.";
const domError = (name: string) => Object.assign(new Error("denied"), { name });

describe("direct start failures as the user sees them", () => {
  it.each([
    ["Azure could not take the meeting right now. Try Start again.", null, "Azure could not take the meeting right now. Try Start again."],
    ["Your company's Google setup does not let Zonte use AI. Ask your IT contact.", null, "Your company's Google setup does not let Zonte use AI. Ask your IT contact."],
    ["Live text needs one or two sides, each once", null, "Live text needs one or two sides, each once"],
    ["Permission denied", domError("NotAllowedError"), MIC],
    ["Requested device not found", domError("NotFoundError"), MIC],
    ["Could not start audio source", domError("NotReadableError"), MIC],
    ["poisoned lock: another task failed inside", "poisoned lock: another task failed inside", "poisoned lock: another task failed inside"],
  ])("%s", (engineError, failure, shown) => {
    expect(directErrorText(engineError, failure, t, false)).toBe(shown);
  });

  it("maps the provider sentences to their own message keys", () => {
    const keys: string[] = [];
    const spy = ((key: string) => (keys.push(key), key)) as never;
    directErrorText("Google could not take the meeting right now. Try Start again.", null, spy, false);
    directErrorText("Your company's Azure setup does not let Zonte use AI. Ask your IT contact.", null, spy, false);
    directErrorText("x", domError("NotAllowedError"), spy, true);
    expect(keys).toEqual(["capture.start.googleBusy", "capture.start.azureSetup", "capture.start.micWindows"]);
  });

  it("traces the failure kind by error name", () => {
    expect([domError("NotFoundError"), domError("TypeError"), "text", null].map(startFailureKind)).toEqual([
      "NotFoundError",
      "other",
      "other",
      "other",
    ]);
  });
});

describe("hosted start failures", () => {
  const cases: [RememberedFailure, boolean, string | null][] = [
    ["watchdog", false, t("capture.start.timedOut")],
    [{ kind: "http", status: 409 }, false, "A meeting is already running on this account."],
    [{ kind: "http", status: 401 }, false, "This computer is no longer connected to the Zonte account."],
    [{ kind: "http", status: 402 }, false, "Not enough credits to start a meeting. Top up in Billing."],
    [{ kind: "http", status: 403 }, false, "The Zonte account is paused."],
    [{ kind: "http", status: 500 }, false, "Zonte could not start the meeting. Try Start again."],
    [{ kind: "NotAllowedError" }, false, MIC],
    [{ kind: "ws" }, false, "Zonte could not start the meeting. Try Start again."],
    [null, true, "Zonte could not start the meeting. Try Start again."],
    [null, false, null],
  ];
  it.each(cases)("%j (server error before live: %s)", (remembered, serverError, shown) => {
    expect(hostedErrorText(remembered, serverError, t, undefined, false)).toBe(shown);
  });

  it.each([
    ["Direct mode is off", "direct_off", "Zonte could not reach your account from this computer. Connect again in Settings."],
    ["Only the main window can start a meeting", "not_main", "Zonte could not reach your account from this computer. Connect again in Settings."],
    ["No Zonte account is set up", "no_account", "No Zonte account is set up"],
    ["The Zonte account key is missing. Import the setup file again", "no_key", "The Zonte account key is missing. Import the setup file again"],
    [
      "This computer is not connected to the Zonte account. Press Connect in Settings",
      "not_connected",
      "This computer is not connected to the Zonte account. Press Connect in Settings",
    ],
    ["The account could not be read", "unreadable", "Zonte could not reach your account from this computer. Connect again in Settings."],
    ["keychain says no", "other", "Zonte could not reach your account from this computer. Connect again in Settings."],
  ])("zonte_account_get failing with %s", (text, reason, shown) => {
    expect(accountRefusalReason(text)).toBe(reason);
    expect(accountFailureText(text, t)).toBe(shown);
  });
});

describe("direct engine rules", () => {
  it.each([
    [{ leg: "you", kind: "final", text: "hi" }, { leg: "you", kind: "final", text: "hi" }],
    [{ leg: "them", kind: "closed" }, { leg: "them", kind: "closed" }],
    [{ leg: "both", kind: "final", text: "x" }, null],
    [{ leg: "you", kind: "partial", text: "x" }, null],
    [{ leg: "you", kind: "final", text: 5 }, null],
    ["final", null],
    [null, null],
    [[{ leg: "you", kind: "final" }], null],
  ])("ai:live payload %j", (payload, event) => {
    expect(readLiveEvent(payload)).toEqual(event);
  });

  it("names the summary language by the code's base, English when unknown", () => {
    expect(["de", "DE-at", "zh-Hans", "pt-BR", ""].map(summaryLanguageName)).toEqual(["German", "German", "Chinese", "English", "English"]);
  });

  it("gives the back end's stop 1.5 s per side and a turn", () => {
    expect([liveStopLimitMs(1), liveStopLimitMs(2)]).toEqual([2000, 3500]);
  });
});
