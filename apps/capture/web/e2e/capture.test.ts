// The Capture module in Chromium against the scripted engine of the page-test build: a meeting's
// whole lifecycle, captions, notices, busy reporting, the finalizing window and the preferences.
import { describe, expect, it } from "vitest";
import { openMainPage, signedIn, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();

const mainPage = (answers: FakeConfig["answers"] = {}, options: { clock?: boolean } = {}) => openMainPage(suite, { answers }, options);

/** Runs a step of the engine script inside the page. */
const engine = <T,>(p: OpenPage, fn: (e: NonNullable<Window["__engine"]>) => T) =>
  p.page.evaluate(`(${fn.toString()})(window.__engine)`) as Promise<T>;
const set = (p: OpenPage, values: Record<string, unknown>) =>
  p.page.evaluate((v) => window.__engine!.set(v as never), values);
const busySent = async (p: OpenPage) => (await p.calls("set_busy")).map((c) => (c.args as { modules: string[] }).modules);
const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);

/** Home → Capture → setup popover: an online call with "they speak" picked, then Start. */
async function startOnlineCall(p: OpenPage, theirs = "EN") {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("capture-view").waitFor();
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "Online call" }).click();
  await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: theirs }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await engine(p, (e) => e.starts.length)) === 1, "engine start");
}

async function goLive(p: OpenPage, id: string, twoSided: boolean) {
  await p.page.evaluate((two) => window.__engine!.reset(two), twoSided);
  await set(p, {
    state: "live",
    eventId: id,
    legStatus: { you: true, them: twoSided ? true : null },
    peaks: { you: 0.5, them: twoSided ? 0.25 : null },
  });
}

describe("capture session in the page", () => {
  it("first run: online call, NO and EN preselected; Start waits for Where and They speak; choices survive a reload", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    const summary = page.getByTestId("setup-summary");
    expect(await page.getByTestId("setup-langs").textContent()).toBe("NO ⇄ ?");
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    expect(await pop.getByTestId("popover-start").isDisabled()).toBe(true);
    expect(await pop.getByTestId("setup-hint").textContent()).toBe("Pick where the meeting is");
    expect(await pop.getByRole("button", { name: "Online call" }).getAttribute("aria-pressed")).toBe("false");
    await pop.getByRole("button", { name: "Online call" }).click();
    expect(await pop.getByRole("button", { name: "Online call" }).getAttribute("aria-pressed")).toBe("true");
    expect(await pop.getByTestId("setup-hint").textContent()).toBe("Pick what they speak");
    expect(await pop.getByTestId("popover-start").isDisabled()).toBe(true);
    const you = pop.getByRole("group", { name: "You speak" });
    const they = pop.getByRole("group", { name: "They speak" });
    expect(await you.getByRole("button", { name: "NO" }).getAttribute("aria-pressed")).toBe("true");
    expect(await they.getByRole("button", { pressed: true }).count()).toBe(0);
    expect(await they.getByRole("button").allTextContents()).toEqual(["EN", "NO", "DA", "SV", "DE", "ZH"]);
    expect(await they.getByRole("button", { name: "ZH" }).getAttribute("title")).toBe("Chinese");
    await you.getByRole("button", { name: "SV" }).click();
    await pop.getByRole("combobox", { name: "Translate to" }).selectOption("fr");
    expect(await page.getByTestId("setup-langs").textContent()).toBe("SV ⇄ ? → FR");
    // Start turning on while focus is inside the popover (and not in a list) takes the focus.
    await they.getByRole("button", { name: "DE" }).click();
    await until(async () => (await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))) === "popover-start", "focus on Start");
    expect(await page.getByTestId("setup-langs").textContent()).toBe("SV ⇄ DE → FR");
    expect(await pop.getByTestId("setup-hint").count()).toBe(0);
    expect(await summary.getAttribute("title")).toMatch(/^Online call · SV ⇄ DE → FR( · |$)/);
    await page.keyboard.press("Escape");
    expect(await pop.count()).toBe(0);

    await page.reload();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.getByRole("button", { name: "Start meeting" }).click();
    // Picks start afresh; the stored choices preselect.
    expect(await page.getByTestId("setup-langs").textContent()).toBe("SV ⇄ ?");
    await page.getByTestId("header-start").click();
    const pop2 = page.getByTestId("setup-popover");
    await pop2.getByRole("button", { name: "Online call" }).click();
    expect(await pop2.getByRole("group", { name: "You speak" }).getByRole("button", { name: "SV" }).getAttribute("aria-pressed")).toBe("true");
    expect(await pop2.getByRole("combobox", { name: "Translate to" }).inputValue()).toBe("fr");
    expect(await page.getByTestId("setup-langs").textContent()).toBe("SV ⇄ ? → FR");
    await pop2.getByRole("button", { name: "In the room" }).click();
    expect(await pop2.getByRole("group", { name: "Language" }).count()).toBe(1);
    expect(await pop2.getByTestId("popover-start").isDisabled()).toBe(false);
    expect(await page.evaluate(() => ({ ...localStorage }))).toMatchObject({
      "zonte-capture.yourLang": "sv",
      "zonte-capture.theirLang": "de",
      "zonte-capture.dual": "0",
      "zonte-capture.translate": "fr",
    });
    await pop2.getByTestId("popover-start").click();
    await until(async () => (await engine(p, (e) => e.starts.length)) === 1, "start");
    expect(await engine(p, (e) => e.starts[0])).toMatchObject({
      eventName: "capture",
      sourceLang: "sv",
      targetLanguages: [],
      allowDual: false,
      pipeline: "meeting",
    });
    expect(p.pageErrors).toEqual([]);
  });

  it("the setup popover by keyboard: opening takes the focus, Escape closes it from inside or from its button, the focus goes back", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    const summary = page.getByTestId("setup-summary");
    const pop = page.getByTestId("setup-popover");
    // The focused control: "in:" and its text inside the popover, else its test id.
    const focused = () =>
      page.evaluate(() => {
        const a = document.activeElement;
        if (a?.closest("[data-testid=setup-popover]")) return `in:${a.textContent}`;
        return a?.getAttribute("data-testid") ?? a?.tagName;
      });
    const press = async (key: string, open: boolean) => {
      await page.keyboard.press(key);
      await pop.waitFor({ state: open ? "visible" : "detached" });
    };

    // Start is off until Where is picked: the first control takes the focus.
    await summary.focus();
    await press("Enter", true);
    expect(await focused()).toBe("in:Online call");
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("setup-summary");
    await press("Escape", false);
    expect(await focused()).toBe("setup-summary");

    // From inside: In the room by keyboard turns Start on, which takes the focus; Escape hands it back.
    await press("Enter", true);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("in:In the room");
    await page.keyboard.press("Enter");
    await until(async () => (await focused()) === "in:Start meeting", "focus on Start");
    await press("Escape", false);
    expect(await focused()).toBe("setup-summary");

    // Opened with Start on, Start has the focus; opened from the header's Start, the focus goes back there.
    await press("Enter", true);
    expect(await focused()).toBe("in:Start meeting");
    await press("Escape", false);
    await page.getByTestId("header-start").focus();
    await press("Enter", true);
    expect(await focused()).toBe("in:Start meeting");
    await press("Escape", false);
    expect(await focused()).toBe("header-start");
    expect(p.pageErrors).toEqual([]);
  });

  it("Start is off while AI is not ready, with the hint; a sign-out turns it off at once", async () => {
    const p = await mainPage({ ai_status_get: { result: { ready: false, reason: "Sign in in Settings to use AI" } } });
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    const start = page.getByTestId("header-start");
    await until(async () => (await start.getAttribute("title")) === "Sign in in Settings Ctrl+, to use AI", "hint");
    expect(await start.isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Settings Ctrl+," }).waitFor();
    await p.setAnswer("ai_status_get", { result: { ready: true } });
    await p.fire("login:status", signedIn);
    await until(async () => !(await start.isDisabled()), "ready after sign-in");
    expect(await page.getByRole("button", { name: "Settings Ctrl+," }).count()).toBe(0);
    await p.setAnswer("ai_status_get", { pending: true });
    await p.fire("login:status", { ...signedIn, status: "signedOut" });
    await until(async () => await start.isDisabled(), "disabled at once on sign-out");
  });

  it("runs a two-sided meeting: busy, captions, notices, stop, summary, Home cards and Clear", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByRole("textbox", { name: "Meeting title" }).fill("Weekly Sync");
    await page.getByRole("textbox", { name: "Participants" }).fill("Ada, Bo");
    await page.getByRole("link", { name: "Home" }).click();
    await startOnlineCall(p);
    const req = await engine(p, (e) => e.starts[0]);
    expect(req).toMatchObject({ eventName: "Weekly Sync", sourceLang: "no", sourceLanguages: { you: "no", them: "en" }, allowDual: true });
    const strip = page.getByTestId("session-strip");
    await strip.getByText("starting…").waitFor();
    await until(async () => JSON.stringify(await busySent(p)) === JSON.stringify([[], ["capture"]]), "busy sent");
    expect(await page.getByRole("textbox", { name: "Meeting title" }).getAttribute("readonly")).not.toBeNull();

    await goLive(p, "local-1", true);
    await strip.getByText("live").waitFor();
    await strip.getByRole("button", { name: "Stop" }).waitFor();
    await page.getByText("You (mic)").waitFor();
    await page.getByText("Them (system)").waitFor();
    const meter = (id: string) => page.getByTestId(id).evaluate((el) => (el as HTMLElement).style.transform);
    await until(async () => (await meter("meter-you")) === "scaleX(0.5)", "you meter");
    await until(async () => (await meter("meter-them")) === "scaleX(0.25)", "them meter");
    const meeting = await page.evaluate(() => window.__probe!.meeting());
    expect(meeting).toMatchObject({ eventId: "local-1", assistEnabled: false });
    expect(meeting!.folderName).toMatch(/^weekly-sync_\d{4}-\d\d-\d\d_\d{6}$/);

    await p.fire("meeting:system_status", JSON.stringify({ state: "capturing" }));
    await p.fire("meeting:system_status", "not json");
    await until(async () => (await traceOf(p, "system_audio")).length === 2, "system sound status traced");
    expect(await traceOf(p, "system_audio")).toEqual([{ state: "capturing" }, { payload: "not json" }]);

    const captions = page.getByTestId("captions");
    await captions.getByText("(awaiting speech)").waitFor();
    await engine(p, (e) => e.push({ leg: "you", kind: "interim", text: "hel" }));
    await captions.getByText("original · not final yet").waitFor();
    await engine(p, (e) => {
      e.push({ leg: "you", kind: "final", text: "hello there" });
      e.push({ leg: "them", kind: "final", text: "hi back" });
      e.push({ leg: "them", kind: "interim", text: "  and" });
    });
    await captions.getByText("and", { exact: true }).waitFor();
    const lines = await captions.locator("[data-kind]").evaluateAll((els) =>
      els.map((el) => [el.getAttribute("data-kind"), el.querySelector(".caption-tag")!.textContent, el.querySelector(".caption-text")!.textContent]),
    );
    expect(lines).toEqual([
      ["source", "YOU", "hello there"],
      ["source", "THEM", "hi back"],
      ["interim", "original · not final yet", "and"],
    ]);

    // A degraded leg shows the notice and its dot; a recovery clears the notice.
    await engine(p, (e) => e.push({ leg: "them", kind: "degraded" }));
    await captions.getByText("Some of what is said is not being written down right now.").waitFor();
    const themDot = page.getByTestId("live-strip").locator('[data-leg="them"]');
    // The dot follows the notice on its own render; on a loaded machine that can be a moment later.
    await until(async () => (await themDot.getAttribute("data-state")) === "degraded", "them dot degraded");
    expect(await themDot.getAttribute("title")).toBe("Transcription degraded — speech from this side may be missing.");
    expect(await themDot.textContent()).toBe("The call's sound: partly heard");
    await engine(p, (e) => e.push({ leg: "them", kind: "recovered" }));
    await until(async () => (await page.getByTestId("captions-degraded").count()) === 0, "notice cleared");
    await until(async () => (await themDot.getAttribute("data-state")) === "ok", "dot ok after the hold");

    // Stop: the engine stops, drains and ends the stream.
    await strip.getByRole("button", { name: "Stop" }).click();
    expect(await engine(p, (e) => e.stops)).toBe(1);
    await set(p, { state: "stopping" });
    await strip.getByText("stopping").waitFor();
    await engine(p, (e) => e.streamEnded());
    await strip.getByText("finalizing").waitFor();
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await strip.getByText("finalizing").waitFor();
    expect(await busySent(p)).toEqual([[], ["capture"]]);
    await engine(p, (e) => {
      e.summary("en", "They agreed.");
      e.summary("no", "De ble enige.\nNeste uke.");
      e.eventEnd();
    });
    await until(async () => JSON.stringify(await busySent(p)) === JSON.stringify([[], ["capture"], []]), "busy cleared");
    expect(await page.evaluate(() => window.__probe!.meeting())).toBeUndefined();
    const rollups = await traceOf(p, "meeting_end");
    expect(rollups).toEqual([
      { reason: null, finals: 2, translationLangs: 0, translationFrames: 0, summaries: 2, sttDegradedEpisodes: 1, micMutedSeconds: 0, orphanInterimDrops: 0 },
    ]);
    expect(await traceOf(p, "session")).toEqual([
      { eventName: "Weekly Sync", dualMode: true, translateTo: null, yourLang: "no", theirLang: "en", appVersion: "0.1.0" },
    ]);

    // Over: "Meeting saved" is up until it is closed; the details were emptied; Home shows the
    // last meeting with its summaries, yours first.
    const recap = page.getByRole("dialog", { name: "✓ Meeting saved" });
    await recap.waitFor();
    await recap.getByRole("button", { name: "Close" }).click();
    await recap.waitFor({ state: "detached" });
    expect(await page.getByRole("textbox", { name: "Participants" }).inputValue()).toBe("");
    await page.getByRole("link", { name: "Home" }).click();
    const card = page.getByTestId("last-meeting-card");
    await card.waitFor();
    expect(await page.getByTestId("current-meeting-card").count()).toBe(0);
    expect(await card.locator(".card-name").textContent()).toBe(meeting!.folderName);
    expect(await card.getByTestId("summary").locator("h3").allTextContents()).toEqual([
      "Norwegian summary · source",
      "English summary",
    ]);
    await card.getByRole("button", { name: "Open folder ↗" }).click();
    await until(async () => (await p.calls("plugin:opener|open_path")).length === 1, "open folder");
    expect((await p.calls("plugin:opener|open_path"))[0].args).toEqual({ path: `/home/user/Documents/Zonte/events/${meeting!.folderName}` });

    await page.getByRole("link", { name: "Capture" }).click();
    await page.getByRole("button", { name: "Clear" }).click();
    await until(async () => (await page.getByTestId("captions").count()) === 0, "captions cleared");
    expect(await page.getByRole("textbox", { name: "Meeting title" }).getAttribute("readonly")).toBeNull();
    await page.getByRole("link", { name: "Home" }).click();
    expect(await page.getByTestId("last-meeting-card").count()).toBe(0);
    expect(p.pageErrors).toEqual([]);
  });

  it("Home's current-meeting card: title, Cancel while starting, elapsed time and dots", async () => {
    const p = await mainPage({}, { clock: true });
    const { page } = p;
    await startOnlineCall(p);
    await page.getByRole("link", { name: "Home" }).click();
    const card = page.getByTestId("current-meeting-card");
    await card.getByText("Untitled meeting").waitFor();
    await card.getByRole("button", { name: "Cancel" }).click();
    expect(await engine(p, (e) => e.stops)).toBe(1);
    await goLive(p, "local-7", false);
    await card.getByRole("button", { name: "Stop" }).waitFor();
    expect(await card.locator("[data-leg]").evaluateAll((els) => els.map((e) => e.getAttribute("data-leg")))).toEqual(["you"]);
    await p.pauseClock();
    const before = await card.getByTestId("elapsed").textContent();
    await page.clock.runFor(61_000);
    await until(async () => (await card.getByTestId("elapsed").textContent()) !== before, "elapsed ticks");
    expect(await card.getByTestId("elapsed").textContent()).toMatch(/^1:0\d$/);
  });

  it("a start that fails before live shows the error, is never over and offers Start again", async () => {
    const p = await mainPage();
    const { page } = p;
    await startOnlineCall(p);
    await set(p, { eventId: "local-2" });
    await set(p, { state: "disconnected", eventId: null, error: "Azure could not take the meeting right now. Try Start again." });
    await page.getByTestId("capture-error").getByText("Azure could not take the meeting right now. Try Start again.").waitFor();
    await until(async () => JSON.stringify((await busySent(p)).at(-1)) === "[]", "not busy");
    expect(await page.getByRole("button", { name: "Clear" }).count()).toBe(0);
    expect(await page.getByTestId("header-start").isDisabled()).toBe(false);
    await page.waitForTimeout(200);
    expect(await traceOf(p, "meeting_end")).toEqual([]);
  });

  it("auto-stops once when the captions end while reconnecting", async () => {
    const p = await mainPage();
    await startOnlineCall(p);
    await goLive(p, "evt-9", true);
    await p.page.getByTestId("session-strip").getByText("live").waitFor();
    await set(p, { state: "reconnecting" });
    await p.page.getByTestId("session-strip").getByText("reconnecting").waitFor();
    expect(await engine(p, (e) => e.stops)).toBe(0);
    await engine(p, (e) => e.eventEnd());
    await until(async () => (await engine(p, (e) => e.stops)) === 1, "auto stop");
    await set(p, { state: "interrupted" });
    await set(p, { state: "reconnecting" });
    await p.page.waitForTimeout(200);
    expect(await engine(p, (e) => e.stops)).toBe(1);
  });

  it("stays busy 20 s after the engine stopped without an end of captions, then clears", async () => {
    const p = await mainPage({}, { clock: true });
    await startOnlineCall(p);
    await goLive(p, "local-3", true);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();
    await engine(p, (e) => e.streamEnded());
    await strip.getByText("finalizing").waitFor();
    await p.pauseClock();
    await set(p, { state: "disconnected" });
    await p.page.clock.runFor(19_900);
    expect(await strip.count()).toBe(1);
    expect((await busySent(p)).at(-1)).toEqual(["capture"]);
    expect(await traceOf(p, "meeting_end")).toEqual([]);
    await p.page.clock.runFor(200);
    await until(async () => JSON.stringify((await busySent(p)).at(-1)) === "[]", "busy cleared at 20 s");
    expect(await strip.count()).toBe(0);
    expect((await traceOf(p, "meeting_end"))[0]).toMatchObject({ reason: null, summaries: 0 });
  });

  it("the 20 s count to the rollup runs from the end of the meeting: a late stream end does not push it back", async () => {
    const p = await mainPage({}, { clock: true });
    await startOnlineCall(p);
    await goLive(p, "local-5", true);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();
    await p.pauseClock();
    await set(p, { state: "disconnected" });
    await p.page.clock.runFor(15_000);
    await engine(p, (e) => e.streamEnded());
    await p.page.clock.runFor(4_000);
    expect(await traceOf(p, "meeting_end")).toEqual([]);
    await p.page.clock.runFor(1_100);
    await until(async () => (await traceOf(p, "meeting_end")).length === 1, "rollup 20 s after the end");
    expect((await traceOf(p, "meeting_end"))[0]).toMatchObject({ reason: null, summaries: 0 });
  });

  it("the header's Open folder comes with the saved transcript; the images strip goes when the meeting is over", async () => {
    const p = await mainPage({ "plugin:opener|open_path": { error: "no program opens folders" } });
    const { page } = p;
    const warnings: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "warning") warnings.push(m.text());
    });
    await startOnlineCall(p);
    await goLive(p, "local-6", true);
    await page.getByTestId("images-strip").waitFor();
    const openFolder = page.getByTestId("header-open-folder");
    // Live, but nothing on disk yet: no folder to open.
    expect(await openFolder.count()).toBe(0);
    await engine(p, (e) => e.push({ leg: "you", kind: "final", text: "first words" }));
    await openFolder.waitFor();
    expect(await openFolder.textContent()).toBe("Open folder ↗");
    await openFolder.click();
    const folder = (await page.evaluate(() => window.__probe!.meeting()))!.folderName;
    await until(async () => (await p.calls("plugin:opener|open_path")).length === 1, "open folder");
    const path = `/home/user/Documents/Zonte/events/${folder}`;
    expect((await p.calls("plugin:opener|open_path"))[0].args).toEqual({ path });
    // The failure reaches only the console, with the path that was tried.
    await until(() => warnings.some((w) => w.startsWith("[openFolder] " + path)), "failure logged");
    expect(await page.getByRole("alert").count()).toBe(0);

    // The captions end while the engine is still stopping: the meeting is over, no new images.
    await page.getByTestId("session-strip").getByRole("button", { name: "Stop" }).click();
    await set(p, { state: "stopping" });
    await engine(p, (e) => e.eventEnd());
    await until(async () => (await page.getByTestId("images-strip").count()) === 0, "images strip gone after the meeting");
    await set(p, { state: "disconnected" });
    await page.getByRole("button", { name: "Clear" }).waitFor();
    // The folder stays reachable after the meeting.
    await openFolder.waitFor();
  });

  it("leg dots: unknown turns down after 15 s, false after 4 s; muted shows as muted", async () => {
    const p = await mainPage({}, { clock: true });
    await startOnlineCall(p);
    await goLive(p, "local-4", true);
    const dots = p.page.getByTestId("live-strip");
    const you = dots.locator('[data-leg="you"]');
    const them = dots.locator('[data-leg="them"]');
    await them.waitFor();
    await p.pauseClock();
    await set(p, { legStatus: { you: null, them: false } });
    await p.page.clock.runFor(3_900);
    expect(await them.getAttribute("data-state")).toBe("ok");
    await p.page.clock.runFor(200);
    await until(async () => (await them.getAttribute("data-state")) === "down", "them down at 4 s");
    expect(await them.getAttribute("title")).toBe("Link down — this side is not being transcribed. Local recording continues.");
    expect(await you.getAttribute("data-state")).toBe("ok");
    await p.page.clock.runFor(11_000);
    await until(async () => (await you.getAttribute("data-state")) === "down", "you down at 15 s");
    await set(p, { legStatus: { you: true, them: false }, micMute: { muted: true, closedMs: 0, since: Date.now() } });
    await p.page.clock.runFor(100);
    await until(async () => (await you.getAttribute("data-state")) === "muted", "muted");
    expect(await you.textContent()).toBe("Your microphone: muted");
  });

  it("quitting while a meeting runs: End and quit stops it and quits once it is over", async () => {
    const p = await mainPage();
    const { page } = p;
    await startOnlineCall(p);
    await goLive(p, "local-5", true);
    await page.getByTestId("session-strip").getByText("live").waitFor();
    await p.fire("menu:quit");
    const dialog = page.getByRole("dialog", { name: "Quit Zonte" });
    expect(await page.getByTestId("quit-text").textContent()).toBe("Capture is still running. End it and quit?");
    await dialog.getByRole("button", { name: "End and quit" }).click();
    await until(async () => (await engine(p, (e) => e.stops)) === 1, "stop");
    expect(await p.calls("quit_app")).toEqual([]);
    await engine(p, (e) => {
      e.streamEnded();
      e.eventEnd();
    });
    await set(p, { state: "disconnected" });
    await until(async () => (await p.calls("quit_app")).length === 1, "quit after the meeting ended");
  });

  it("a hosted auto-end warning counts down to 0:00 and Keep going continues the event", async () => {
    const p = await mainPage({}, { clock: true });
    await startOnlineCall(p);
    await goLive(p, "evt-1", false);
    await p.pauseClock();
    await set(p, { autoEndWarning: { reason: "idle", secondsRemaining: 90 } });
    const dialog = p.page.getByRole("dialog", { name: "Meeting ending soon" });
    await dialog.getByText("No new speech detected for a while.").waitFor();
    expect(await dialog.getByTestId("countdown").textContent()).toBe("1:30");
    await p.page.clock.runFor(91_000);
    await until(async () => (await dialog.getByTestId("countdown").textContent()) === "0:00", "0:00");
    await p.page.clock.runFor(5_000);
    expect(await dialog.getByTestId("countdown").textContent()).toBe("0:00");
    await dialog.getByRole("button", { name: "Keep going" }).click();
    expect(await engine(p, (e) => e.continues)).toBe(1);
    await p.page.keyboard.press("Escape");
    expect(await engine(p, (e) => e.dismissals)).toBe(1);
  });
});
