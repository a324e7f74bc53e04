import { describe, expect, it } from "vitest";
import { makeTranslator } from "../platform/i18n/translator";
import { busyKey, busyList } from "./busy";
import { joinTitles, quitText } from "./quitText";
import { updateReducer, updateStatusLine, type UpdateState } from "./update";
import { accountLine, siteHost, type LoginStatus } from "./account";

const t = makeTranslator("en");

describe("busy list", () => {
  it("keeps module order and only busy modules", () => {
    const ids = ["capture", "meetings"];
    expect(busyList(ids, { meetings: { busy: true }, capture: { busy: true } })).toEqual(["capture", "meetings"]);
    expect(busyList(ids, { capture: { busy: false }, meetings: { busy: true } })).toEqual(["meetings"]);
    expect(busyList(ids, { other: { busy: true } })).toEqual([]);
  });
  it("keys differ for lists that a plain join would confuse", () => {
    expect(busyKey([])).toBe("");
    expect(busyKey(["a,b"])).not.toBe(busyKey(["a", "b"]));
    expect(busyKey(["ab"])).not.toBe(busyKey(["a", "b"]));
  });
});

describe("quit texts", () => {
  it.each([
    [[], ""],
    [["A"], "A"],
    [["A", "B"], "A and B"],
    [["A", "B", "C"], "A, B and C"],
    [["A", "B", "C", "D"], "A, B, C and D"],
  ])("joins %j", (titles, want) => {
    expect(joinTitles(t, titles)).toBe(want);
  });
  it.each([
    [{ failed: false, ending: false, titles: [] }, "Nothing is running any more. Quit?"],
    [{ failed: false, ending: false, titles: ["Capture"] }, "Capture is still running. End it and quit?"],
    [{ failed: false, ending: false, titles: ["Capture", "Meetings"] }, "Capture and Meetings are still running. End them and quit?"],
    [{ failed: false, ending: true, titles: ["Capture"] }, "Ending Capture… Zonte quits when it has finished."],
    [{ failed: true, ending: false, titles: ["Capture"] }, t("shell.quit.failed")],
  ])("%j", (input, want) => {
    expect(quitText(t, input)).toBe(want);
  });
});

describe("update state", () => {
  const available: UpdateState = { kind: "available", version: "0.2.0", notes: "fixes" };
  const applying: UpdateState = { kind: "applying", version: "0.2.0", notes: "fixes", downloaded: 0 };
  const installed: UpdateState = { kind: "installed", version: "0.2.0", notes: "fixes" };
  it.each<[string, UpdateState, Parameters<typeof updateReducer>[1], UpdateState]>([
    ["answer makes it available", { kind: "none" }, { type: "checked", answer: { version: "0.2.0", notes: "fixes" } }, available],
    ["absent notes stay absent", { kind: "none" }, { type: "checked", answer: { version: "0.2.0", notes: null } }, { kind: "available", version: "0.2.0" }],
    ["null clears a failure", { kind: "failed", version: "0.2.0", reason: "other" }, { type: "checked", answer: null }, { kind: "none" }],
    ["null while applying changes nothing", applying, { type: "checked", answer: null }, applying],
    ["apply starts from available", available, { type: "applyStarted" }, applying],
    ["apply starts from failed", { kind: "failed", version: "0.2.0", notes: "fixes", reason: "other" }, { type: "applyStarted" }, applying],
    ["apply does not start from none", { kind: "none" }, { type: "applyStarted" }, { kind: "none" }],
    ["progress while applying", applying, { type: "progress", payload: { downloaded: 50, total: 200 } }, { ...applying, downloaded: 50, total: 200 }],
    ["progress without total", { ...applying, total: 9 }, { type: "progress", payload: { downloaded: 5 } }, { ...applying, downloaded: 5 }],
    ["progress ignored when not applying", available, { type: "progress", payload: { downloaded: 5, total: 9 } }, available],
    ["busy returns to available", applying, { type: "applyFailed", error: "busy" }, available],
    ["not_writable fails with its reason", applying, { type: "applyFailed", error: "not_writable" }, { kind: "failed", version: "0.2.0", notes: "fixes", reason: "not_writable" }],
    ["other failure", applying, { type: "applyFailed", error: "disk full" }, { kind: "failed", version: "0.2.0", notes: "fixes", reason: "other" }],
    ["an answered install waits for the meeting", applying, { type: "applied" }, installed],
    ["the old version's check still offers it: nothing changes", installed, { type: "checked", answer: { version: "0.2.0" } }, installed],
    ["nor does a null check", installed, { type: "checked", answer: null }, installed],
    ["nor a late failure", installed, { type: "applyFailed", error: "busy" }, installed],
  ])("%s", (_name, state, action, want) => {
    expect(updateReducer(state, action)).toEqual(want);
  });

  it.each<[UpdateState, boolean, string | null]>([
    [{ ...applying, downloaded: 50, total: 200 }, false, "Downloading… 25%"],
    [{ ...applying, downloaded: 199, total: 200 }, false, "Downloading… 99%"],
    [{ ...applying, downloaded: 200, total: 200 }, false, "Installing…"],
    [{ ...applying, downloaded: 10, total: 0 }, false, "Downloading…"],
    [applying, false, "Downloading…"],
    [{ kind: "failed", version: "1", reason: "not_writable" }, false, t("shell.update.notWritable")],
    [{ kind: "failed", version: "1", reason: "other" }, false, "Update failed"],
    [available, true, "finish the meeting first"],
    [available, false, null],
    [installed, true, "Installed: Zonte restarts with it after the meeting"],
  ])("status line of %j (busy %s)", (state, busy, want) => {
    expect(updateStatusLine(t, state, busy)).toBe(want);
  });
});

describe("account line", () => {
  const direct = (over: Partial<LoginStatus>): LoginStatus => ({
    supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" }, ...over,
  });
  it.each<[string, LoginStatus | undefined, string | null, unknown]>([
    ["no status", undefined, null, null],
    ["hosted account with site", direct({ setup: { state: "account" } }), "https://App.Zonte.Example.com:8443/x", { kind: "button", lines: ["Zonte account at example.com"] }],
    ["hosted account without site", direct({ setup: { state: "account" } }), null, { kind: "button", lines: ["Zonte account"] }],
    ["no setup yet", direct({ setup: { state: "none" } }), null, { kind: "button", lines: ["Set up sign-in"], title: "Import your setup files in Settings → Account" }],
    ["signed in", direct({ status: "signedIn", name: "Ada", email: "ada@x.org" }), null, { kind: "button", lines: ["Ada", "ada@x.org"], title: "Signed in as Ada · ada@x.org" }],
    ["signed in, e-mail as name", direct({ status: "signedIn", name: "ada@x.org", email: "ada@x.org" }), null, { kind: "button", lines: ["ada@x.org"], title: "Signed in as ada@x.org · ada@x.org" }],
    ["signed out, direct", direct({}), null, { kind: "button", lines: ["Not signed in"], title: "Sign in in Settings → Account" }],
    ["signed out, not direct", { status: "signedOut", direct: false, supported: true }, null, { kind: "button", lines: ["Not signed in"], title: "Sign in with Google in Settings → Account" }],
    ["signing in", direct({ status: "signingIn" }), null, { kind: "text", text: "Signing in…" }],
    ["needs sign-in", direct({ status: "needsSignIn", reason: "token expired" }), null, { kind: "button", lines: ["Sign in again"], title: "token expired", warning: true }],
    ["loading", direct({ status: "loading" }), null, null],
    ["unsupported ignores setup", { status: "unavailable", supported: false, direct: true, setup: { state: "none" } }, null, null],
  ])("%s", (_name, status, site, want) => {
    expect(accountLine(t, status, site)).toEqual(want);
  });

  it.each([
    ["HTTPS://Portal.Zonte.Example.COM:8443/path?q#f", "example.com"],
    ["localhost:3000", "localhost"],
    ["  zonte.example.  ", "zonte.example"],
    ["", null],
    ["https://", null],
    [42, null],
  ])("site host of %j", (site, want) => {
    expect(siteHost(site)).toBe(want);
  });
});
