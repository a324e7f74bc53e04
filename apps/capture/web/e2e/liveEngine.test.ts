// The engine selector and the direct engine's start and notices in Chromium: which engine a start
// goes to, how a failing start is shown and undone, and the live notices of a running meeting.
import { describe, expect, it } from "vitest";
import { launchChromium, openPage, startMeeting, untilWithin } from "./harness";
import { backEnd, count, traceOf, useLivePages } from "./livePages";

const { suite, mainPage } = useLivePages();
const { open } = suite;
const until = untilWithin(10_000, 25);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("direct engine notices", () => {
  it("shows degraded legs' texts in order, the missing computer sound, and ignores malformed events", async () => {
    const p = await mainPage();
    await startMeeting(p);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();
    const warning = p.page.getByTestId("capture-warning");
    const themDot = p.page.getByTestId("live-strip").locator('[data-leg="them"]');

    await p.fire("ai:live", { leg: "them", kind: "degraded", text: "Lost the connection to Azure. Trying again" });
    await p.fire("ai:live", { leg: "you", kind: "degraded", text: "Could not reconnect to Azure. Stop and start the meeting again" });
    await until(async () => (await warning.textContent()) === "Could not reconnect to Azure. Stop and start the meeting again", "you warning");
    await p.fire("ai:live", { leg: "you", kind: "recovered" });
    await until(async () => (await warning.textContent()) === "Lost the connection to Azure. Trying again", "them warning again");
    await p.fire("ai:live", { leg: "them", kind: "recovered" });
    await until(async () => (await warning.count()) === 0, "warning cleared");

    await p.fire("ai:live", { leg: "both", kind: "final", text: "not a leg" });
    await p.fire("ai:live", { leg: "you", kind: "partial", text: "not a kind" });
    await p.fire("ai:live", "final");
    await p.fire("ai:live", { leg: "you", kind: "final", text: "a real line" });
    await p.page.getByTestId("captions").getByText("a real line").waitFor();
    expect(await p.page.getByTestId("captions").getByText("not a").count()).toBe(0);

    // The computer's sound cannot be opened: the far side's dot goes down and a warning says why.
    await p.fire("meeting:system_status", JSON.stringify({ event: "error", reason: "open", detail: "no monitor source" }));
    await until(
      async () => (await warning.textContent()) === "Zonte cannot hear the computer's sound: the other side of the call is not being recorded or transcribed.",
      "system sound missing",
    );
    await until(async () => (await themDot.getAttribute("data-state")) === "down", "them dot down", 8000);
    await strip.getByText("live").waitFor();
  });
});

describe("engine selector", () => {
  it("a Stop while the AI status is asked starts nothing", async () => {
    const p = await mainPage();
    await p.setAnswer("ai_status_get", { pending: true });
    await startMeeting(p, { online: false }).catch(() => undefined);
    await until(async () => (await count(p, "ai_status_get")) >= 2, "asked at start");
    await p.page.getByTestId("session-strip").getByRole("button", { name: "Cancel" }).click();
    await p.settle("ai_status_get", { result: { ready: true, account: false } });
    await pause(300);
    expect(await count(p, "ai_live_start")).toBe(0);
    expect(await p.page.evaluate(() => window.__engine!.starts.length)).toBe(0);
    await until(async () => (await p.page.getByTestId("session-strip").count()) === 0, "back to idle");
  });

  it.each([
    ["Azure could not take the meeting right now. Try Start again.", "Azure could not take the meeting right now. Try Start again."],
    ["Live text needs one or two sides, each once", "Live text needs one or two sides, each once"],
  ])("a direct start failing with %j shows %j and leaves nothing running", async (failure, shown) => {
    const p = await mainPage({ ai_live_start: { error: failure } });
    await startMeeting(p);
    await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
    expect(await p.page.getByTestId("capture-error").textContent()).toBe(shown);
    expect(await count(p, "ai_live_stop")).toBe(0);
    expect(await count(p, "meeting_system_connect")).toBe(0);
    expect(await traceOf(p, "startup_step")).toContainEqual({ step: "ai_live_start", at: "error", kind: "other" });
  });

  it("a failing system-sound connect stops the started session and shows the failure", async () => {
    const p = await mainPage({ meeting_system_connect: { error: "poisoned lock: another task failed inside" } });
    await startMeeting(p);
    await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
    expect(await p.page.getByTestId("capture-error").textContent()).toBe("poisoned lock: another task failed inside");
    expect(await count(p, "ai_live_stop")).toBe(1);
    expect(await traceOf(p, "startup_step")).toContainEqual({ step: "audio", at: "error", kind: "other" });
  });

  it.each([
    [{ error: "This computer is not connected to the Zonte account. Press Connect in Settings" }, "This computer is not connected to the Zonte account. Press Connect in Settings", "not_connected"],
    [{ error: "the keyring exploded" }, "Zonte could not reach your account from this computer. Connect again in Settings.", "other"],
    [{ result: { server: "https://acct.example", key: "" } }, "Zonte could not reach your account from this computer. Connect again in Settings.", "other"],
  ])("an account start where zonte_account_get answers %j shows %j", async (answer, shown, reason) => {
    const p = await mainPage({ ai_status_get: { result: { ready: true, account: true } }, zonte_account_get: answer as never });
    await startMeeting(p);
    await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
    expect(await p.page.getByTestId("capture-error").textContent()).toBe(shown);
    expect(await traceOf(p, "account_stream")).toEqual([{ at: "account_refused", reason }]);
    expect(await count(p, "ai_live_start")).toBe(0);
    expect(await p.page.evaluate(() => window.__engine!.starts.length)).toBe(0);
  });

  it("an account start goes to the hosted engine with the account's server and key", async () => {
    const p = await mainPage({
      ai_status_get: { result: { ready: true, account: true } },
      zonte_account_get: { result: { server: "https://acct.example", key: "k-123" } },
    });
    await startMeeting(p);
    await until(async () => (await p.page.evaluate(() => window.__engine!.starts.length)) === 1, "hosted start");
    expect(await p.page.evaluate(() => window.__engine!.starts[0])).toMatchObject({
      baseUrl: "https://acct.example",
      customerToken: "k-123",
      targetLanguages: [],
      pipeline: "meeting",
      allowDual: true,
    });
    expect(await count(p, "ai_live_start")).toBe(0);

    // An event without a caption-stream token cannot be followed: the selector stops it.
    await p.page.evaluate(() => window.__engine!.set({ state: "live", eventId: "ev-1", access: null }));
    await until(async () => (await p.page.evaluate(() => window.__engine!.stops)) === 1, "hosted stop");
    expect(await traceOf(p, "account_stream")).toEqual([{ at: "no_access" }]);
    await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
    expect(await p.page.getByTestId("capture-error").textContent()).toBe("Zonte could not start the meeting. Try Start again.");
  });
});

describe("a refused microphone", () => {
  it("stops the started session, leaves the computer's sound unconnected and shows the microphone text", async () => {
    // No fake permission prompt: the page's request for the microphone is refused as a user would.
    const refusing = await launchChromium(["--use-fake-device-for-media-stream", "--autoplay-policy=no-user-gesture-required"]);
    try {
      const p = await openPage(refusing, suite.server.url, { answers: backEnd }, { path: "/?engine=direct" });
      open.push(p);
      await p.page.getByRole("heading", { name: "Home" }).waitFor();
      await p.page.waitForFunction(() => window.__engine !== undefined);
      await startMeeting(p);
      await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
      expect(await p.page.getByTestId("capture-error").textContent()).toBe(
        "Zonte cannot use the microphone. Check that it is connected, not muted and chosen as the input in your sound settings, then press Start.",
      );
      expect(await count(p, "ai_live_start")).toBe(1);
      await until(async () => (await count(p, "ai_live_stop")) === 1, "the started session stopped", 5000);
      expect(await count(p, "ai_live_audio")).toBe(0);
      expect(await count(p, "meeting_system_connect")).toBe(0);
      expect(await traceOf(p, "startup_step")).toContainEqual({ step: "audio", at: "error", kind: "NotAllowedError" });
    } finally {
      await refusing.close();
    }
  });
});
