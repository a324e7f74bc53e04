// A hosted-account meeting in Chromium against a fake hosted server on 127.0.0.1: the page's own
// relay workers open real WebSockets, the caption stream is real server-sent events, and the
// plain requests go out through the (fake) shell's web-request plug-in from this process.
import { afterEach, describe, expect, it } from "vitest";
import { openPage, reachServer, startAnswers, startMeeting, untilWithin, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { startFakeHostedServer, type FakeHostedServer } from "./fakeHostedServer";

let fake: FakeHostedServer;
// Registered before the pages' own, so it runs after each test's pages are closed.
afterEach(async () => {
  await fake?.close();
});
const suite = usePages();

async function hostedPage(options: { key?: string; answers?: FakeConfig["answers"]; clock?: boolean } = {}) {
  fake = await startFakeHostedServer();
  const answers: FakeConfig["answers"] = {
    ...startAnswers,
    ai_status_get: { result: { ready: true, account: true } },
    zonte_account_get: { result: { server: fake.url + "//", key: options.key ?? fake.key } },
    zonte_connect_status_get: { result: { site: "zonte.example:8443/" } },
    ...options.answers,
  };
  const p = await openPage(suite.browser, suite.server.url, { answers }, { path: "/?engine=hosted", clock: options.clock });
  suite.open.push(p);
  // The fake server is the one other address the page may reach.
  await reachServer(p, fake.url);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__hosted !== undefined);
  return p;
}

const until = untilWithin(15_000);

const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__hosted!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
const hosted = <T,>(p: OpenPage, fn: (h: NonNullable<Window["__hosted"]>) => T) =>
  p.page.evaluate(`(${fn.toString()})(window.__hosted)`) as Promise<T>;
const requests = (method: string, prefix: string) => fake.requests.filter((r) => r.method === method && r.path.startsWith(prefix));

const strip = (p: OpenPage) => p.page.getByTestId("session-strip");

describe("hosted meeting", () => {
  it("runs a two-sided meeting: event, two sockets, frames, captions with resume, balance, warnings, extend, stop, clean end", async () => {
    const p = await hostedPage();
    const { page } = p;
    await startMeeting(p);
    await strip(p).getByText("live").waitFor();

    const [create] = requests("POST", "/api/events");
    expect(create.authorization).toBe("Bearer " + fake.key);
    expect(create.contentType).toBe("application/json");
    expect(JSON.parse(create.body)).toEqual({
      name: "capture",
      mode: "relay",
      source_lang: "no",
      target_languages: [],
      pipeline: "meeting",
      source_languages: { you: "no", them: "en" },
    });
    const eventId = fake.created[0];
    // One socket per side, each offering the two subprotocols; the server picks the plain one.
    await until(() => fake.sockets.length === 2, "two sockets");
    for (const side of ["you", "them"]) {
      const s = fake.socket(side)!;
      expect(s.eventId).toBe(eventId);
      expect(s.protocols).toEqual(["presenter", "presenter." + fake.key]);
      expect(s.protocol).toBe("presenter");
    }
    await until(() => fake.socket("you")!.frames > 10 && fake.socket("them")!.frames > 10, "frames on both sockets");
    expect(fake.socket("you")!.badFrames + fake.socket("them")!.badFrames).toBe(0);
    expect(await page.getByTestId("balance-text").textContent()).toBe("90 minutes · 7 photos left");

    // Captions with sequence ids; a dropped stream resumes after the last id, without repeats.
    await until(() => fake.openStreams() === 1, "caption stream");
    const access = fake.streamConnections[0].access;
    expect(access).toBe("acc+" + eventId);
    fake.caption({ type: "transcript", text: "first line", isFinal: true, id: 1, ts: Date.now(), speaker: "you" });
    fake.caption({ type: "transcript", text: "second line", isFinal: true, id: 2, ts: Date.now(), speaker: "them" });
    const captions = page.getByTestId("captions");
    await captions.getByText("second line").waitFor();
    fake.dropStreams();
    await until(() => fake.streamConnections.length === 2 && fake.openStreams() === 1, "stream reopened");
    expect(fake.streamConnections[1].lastEventId).toBe("2");
    fake.caption({ type: "transcript", text: "third line", isFinal: true, id: 3, ts: Date.now(), speaker: "you" });
    await captions.getByText("third line").waitFor();
    expect(await captions.getByText("first line").count()).toBe(1);
    expect(await traceOf(p, "captions")).toEqual([{ at: "open" }, { at: "reopen", afterAttempts: 0 }]);

    // Text the worker cannot read and binary from the server are logged and change nothing.
    fake.socket("you")!.ws.send("not json");
    fake.socket("you")!.ws.send(Buffer.from([1, 2, 3]));

    // Warnings are traced once; the auto-end warning shows its dialog and Keep going extends.
    fake.send("you", { type: "warning", message: "network slow" });
    fake.send("you", { type: "warning", message: "network slower" });
    fake.send("you", { type: "auto_end_warning", reason: "idle", seconds_remaining: 90 });
    const dialog = page.getByRole("dialog");
    await dialog.getByText("1:30").or(dialog.getByText("1:29")).waitFor();
    expect(await traceOf(p, "ws")).toContainEqual({ side: "you", at: "server_warning" });
    expect((await traceOf(p, "ws")).filter((r) => r.at === "server_warning")).toHaveLength(1);
    expect(await page.getByTestId("capture-warning").count()).toBe(0);
    fake.extendAnswers.push(500);
    await dialog.getByRole("button", { name: "Keep going" }).click();
    await until(async () => (await traceOf(p, "auto_end_extend")).length === 1, "failed extend");
    expect(await dialog.count()).toBe(1); // a failed extend keeps the warning
    await dialog.getByRole("button", { name: "Keep going" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await traceOf(p, "auto_end_extend")).toEqual([{ ok: false }, { ok: true }]);
    expect(requests("POST", `/api/events/${encodeURIComponent(eventId)}/extend`)).toHaveLength(2);
    expect(await traceOf(p, "auto_end_warning")).toEqual([{ reason: "idle", secondsRemaining: 90 }]);

    // Stop: both sockets closed by the page with 1000, the event ended, the sound released.
    await strip(p).getByRole("button", { name: "Stop" }).click();
    await until(() => fake.sockets.every((s) => s.closed), "sockets closed");
    await until(() => requests("DELETE", "/api/events/").length === 1, "event ended");
    expect(requests("DELETE", "/api/events/")[0].path).toBe("/api/events/" + encodeURIComponent(eventId));
    expect(await hosted(p, (h) => h.cleanups)).toBe(1);

    // The server finishes the stream: summary and end, in sequence: a clean, complete record.
    fake.caption({ type: "stream_ended" });
    fake.caption({ type: "summary", lang: "no", text: "Kort oppsummering" });
    fake.caption({ type: "event_end" });
    await until(async () => (await hosted(p, (h) => h.record())) && (await hosted(p, (h) => (h.record() as any).cleanEnd)), "clean end");
    expect(await hosted(p, (h) => h.record())).toMatchObject({ mode: "account", lastId: 6, incomplete: false, cleanEnd: true });
    await until(() => fake.openStreams() === 0, "stream closed after the end");

    // Every caption is on disk: the server is told the meeting is saved, the folder's marker
    // records when, and the account key held for the meeting is dropped.
    await until(async () => (await traceOf(p, "saved")).length === 1, "saved confirmation");
    expect(await traceOf(p, "saved")).toEqual([{ at: "ok", deleted: 1 }]);
    expect(requests("POST", `/api/events/${encodeURIComponent(eventId)}/saved`).map((r) => [r.authorization, r.body])).toEqual([["Bearer " + fake.key, ""]]);
    const markers = await p.page.evaluate(() => {
      const f = (window as any).__fake;
      return (f.docNames("") as string[]).filter((n) => n.endsWith("/zonte-account.json")).map((n) => f.readDoc(n) as string);
    });
    expect(markers).toHaveLength(1);
    expect(JSON.parse(markers[0])).toEqual({ zonteAccount: true, eventId, savedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) });
    expect(Object.keys(JSON.parse(markers[0]))).toEqual(["zonteAccount", "eventId", "savedAt"]);
    await until(async () => (await hosted(p, (h) => (h.record() as any).key)) === null, "key dropped");
    expect(p.pageErrors).toEqual([]);
  });

  it("event creation refused: the status is traced, nothing is opened, a 402 offers Top up", async () => {
    const p = await hostedPage();
    const { page } = p;
    fake.createAnswers.push(
      { status: 401 },
      { status: 402, body: { error: "no credits" } },
      { status: 409 },
      { status: 200, body: { access: "a" } },
    );
    const error = page.getByTestId("capture-error");
    const cases: [number | null, string][] = [
      [401, "This computer is no longer connected to the Zonte account."],
      [402, "Not enough credits to start a meeting. Top up in Billing. Top up"],
      [409, "the hosted server answered 409"],
      [null, "Server response missing event id"],
    ];
    for (const [i, [status, text]] of cases.entries()) {
      if (i === 0) await startMeeting(p);
      else await page.getByTestId("header-start").click().then(() => page.getByTestId("popover-start").click());
      await until(async () => (await traceOf(p, "startup_step")).filter((r) => r.at === "error").length === i + 1, `failure ${i + 1}`);
      expect((await traceOf(p, "startup_step")).filter((r) => r.at === "error").at(-1)).toEqual(
        status === null ? { step: "create_event", at: "error", kind: "network" } : { step: "create_event", at: "error", kind: "http", status },
      );
      await until(async () => (await error.textContent()) === text, `text for ${status}`);
      if (status === 402) {
        await page.getByTestId("capture-error-link").click();
        await until(async () => (await p.calls("plugin:opener|open_url")).length === 1, "billing page");
        expect((await p.calls("plugin:opener|open_url"))[0].args).toEqual({ url: "https://zonte.example:8443/account/billing" });
      }
    }
    expect(fake.sockets).toHaveLength(0);
    expect(await hosted(p, (h) => h.opens.length)).toBe(0);
    expect(requests("DELETE", "/")).toHaveLength(0);
    expect(await strip(p).getByText("live").count()).toBe(0);
  });

  it("a key no subprotocol can carry fails at once, before any event is made", async () => {
    const p = await hostedPage({ key: "key with spaces" });
    await startMeeting(p);
    const error = p.page.getByTestId("capture-error");
    await error.waitFor();
    expect(await error.textContent()).toBe("The Zonte account key cannot be used to connect. Import the setup file again.");
    expect(fake.requests).toHaveLength(0);
    expect(await traceOf(p, "startup_step")).toEqual([{ step: "create_event", at: "error", kind: "key" }]);
  });

  it("Cancel while the event is being made ends the new event and opens nothing", async () => {
    const p = await hostedPage();
    // The event is made only once Cancel has been clicked, however slowly the click comes.
    let release = () => {};
    fake.createAnswers.push({ status: 201, hold: new Promise<void>((r) => (release = r)) });
    await startMeeting(p);
    await until(() => requests("POST", "/api/events").length === 1, "creation asked");
    await strip(p).getByRole("button", { name: "Cancel" }).click();
    release();
    await until(() => requests("DELETE", "/api/events/").length === 1, "event ended");
    expect(requests("DELETE", "/api/events/")[0].path).toBe("/api/events/" + encodeURIComponent(fake.created[0]));
    await new Promise((r) => setTimeout(r, 300));
    expect(fake.sockets).toHaveLength(0);
    expect(await hosted(p, (h) => h.opens.length)).toBe(0);
    expect(await p.page.getByTestId("session-strip").getByText("starting…").count()).toBe(0);
  });

  it("a microphone refusal fails the start with its kind and ends the event", async () => {
    const p = await hostedPage();
    await hosted(p, (h) => void (h.failNextOpen = "NotAllowedError"));
    await startMeeting(p);
    await until(() => requests("DELETE", "/api/events/").length === 1, "event ended");
    expect((await traceOf(p, "startup_step")).at(-1)).toEqual({ step: "getusermedia", at: "error", kind: "NotAllowedError" });
    expect(fake.sockets).toHaveLength(0);
  });

  it("reconnects a lost socket at once, then after 0.5, 1, 2 and 4 s, then rests interrupted until the captions end", async () => {
    const p = await hostedPage();
    await startMeeting(p, { online: false });
    await strip(p).getByText("live").waitFor();
    // In the room: one socket without a speaker, nothing for "them".
    expect(fake.sockets.map((s) => s.speaker)).toEqual([null]);
    expect(await hosted(p, (h) => h.opens)).toEqual([{ twoSided: false }]);
    await until(() => fake.socket(null)!.frames > 5, "frames");

    // One reconnect that works: the socket comes back and the meeting stays live.
    fake.socket(null)!.ws.terminate();
    await until(() => fake.sockets.length === 2 && !fake.socket(null)!.closed, "reconnected");
    await strip(p).getByText("live").waitFor();

    // Then every reconnect fails: five tries with growing gaps, then "interrupted".
    const refusedAt: number[] = [];
    const refusals = fake.refusals.length;
    fake.refuseSockets = 100;
    const watch = setInterval(() => {
      while (refusedAt.length < fake.refusals.length - refusals) refusedAt.push(Date.now());
    }, 5);
    fake.socket(null)!.ws.terminate();
    await strip(p).getByText("interrupted").waitFor({ timeout: 20_000 });
    await new Promise((r) => setTimeout(r, 1_500));
    clearInterval(watch);
    expect(refusedAt).toHaveLength(5);
    const gaps = refusedAt.slice(1).map((t, i) => t - refusedAt[i]);
    for (const [i, want] of [500, 1000, 2000, 4000].entries()) {
      expect(gaps[i]).toBeGreaterThanOrEqual(want - 50);
      // Never sooner; later only by what a loaded machine adds.
      expect(gaps[i]).toBeLessThan(want + 2_000);
    }
    // The sound is released but the event is kept: its captions may still bring the end.
    expect(await hosted(p, (h) => h.cleanups)).toBe(1);
    expect(requests("DELETE", "/api/events/")).toHaveLength(0);
    const closes = (await traceOf(p, "ws")).filter((r) => r.at === "close");
    // Seven closes, traced up to the fifth (then only every fiftieth).
    expect(closes).toHaveLength(5);
    expect(closes.every((r) => r.code === 1006 && r.wasClean === false)).toBe(true);

    fake.caption({ type: "event_end", reason: "stt_lost" });
    await until(() => requests("DELETE", "/api/events/").length === 1, "stopped after the end");
    await until(async () => (await strip(p).count()) === 0 || (await strip(p).getByText("interrupted").count()) === 0, "left interrupted");
    expect(p.pageErrors).toEqual([]);
  });

  it("the them socket: reconnects after a close, stays down after a policy close, while you goes on", async () => {
    const p = await hostedPage();
    await startMeeting(p);
    await strip(p).getByText("live").waitFor();
    await until(() => fake.sockets.length === 2 && fake.socket("them")!.frames > 3, "them frames");
    const t0 = Date.now();
    fake.socket("them")!.ws.close(1011, "restart");
    await until(() => fake.sockets.filter((s) => s.speaker === "them").length === 2, "them reconnected");
    expect(Date.now() - t0).toBeGreaterThanOrEqual(1_400);
    expect(await traceOf(p, "reconnect")).toEqual([{ side: "them", attempt: 1, delayMs: 1500 }]);

    await until(() => fake.socket("them")!.frames > 3, "them frames again");
    fake.socket("them")!.ws.close(1008, "policy");
    const youFrames = fake.socket("you")!.frames;
    // The them dot turns to "down" after its 4 s, on the page clock that would have run the
    // 1.5 s reconnect first: once it is down, no reconnect can still be coming.
    await until(async () => (await p.page.locator('[data-leg="them"]').getAttribute("data-state")) === "down", "them down", 20_000);
    expect(fake.sockets.filter((s) => s.speaker === "them")).toHaveLength(2);
    expect((await traceOf(p, "ws")).filter((r) => r.side === "them" && r.at === "close").at(-1)).toMatchObject({ code: 1008, policy: true });
    // You stays up and goes on sending; the meeting stays live.
    expect(await p.page.locator('[data-leg="you"]').getAttribute("data-state")).toBe("ok");
    await until(() => fake.socket("you")!.frames > youFrames + 50, "you frames after the policy close");
    await strip(p).getByText("live").waitFor();
  });

  it("a clean close by the server ends the meeting and releases the sound; before ready it fails the start", async () => {
    const p = await hostedPage();
    await startMeeting(p);
    await strip(p).getByText("live").waitFor();
    await until(() => fake.sockets.length === 2, "sockets");
    // A server error while live is traced once and ends nothing.
    fake.send("you", { type: "error", message: "transcriber hiccup" });
    fake.send("you", { type: "error", message: "transcriber hiccup again" });
    await until(async () => (await traceOf(p, "ws")).some((r) => r.at === "server_error"), "server error traced");
    // The server ends the meeting for its length: warning, end of captions, clean close.
    fake.send("you", { type: "auto_end_warning", reason: "max_duration", seconds_remaining: 30 });
    const warning = p.page.getByRole("dialog", { name: "Meeting ending soon" });
    await warning.waitFor();
    expect((await traceOf(p, "ws")).filter((r) => r.at === "server_error")).toHaveLength(1);
    await strip(p).getByText("live").waitFor();
    fake.caption({ type: "stream_ended" });
    fake.caption({ type: "event_end", reason: "max_duration" });
    fake.socket("you")!.ws.close(1000, "event over");
    await warning.waitFor({ state: "detached" });
    // The end shows "Meeting saved"; it is closed before the next Start.
    const recap = p.page.getByTestId("recap-dialog");
    await recap.waitFor();
    await recap.getByRole("button", { name: "Close" }).click();
    await until(() => requests("DELETE", "/api/events/").length === 1, "event ended");
    await until(() => fake.socket("them")!.closed, "them closed");
    expect(await hosted(p, (h) => h.cleanups)).toBe(1);
    expect(await traceOf(p, "auto_end_warning")).toEqual([{ reason: "max_duration", secondsRemaining: 30 }]);
    expect(await hosted(p, (h) => h.record())).toMatchObject({ lastId: 2, cleanEnd: true, incomplete: false });

    // Before ready: the start fails visibly. The next Start comes while the first meeting is still
    // ending; it is not lost. Both sides' sockets may arrive together, so the wait is for the
    // second event's "you" socket rather than for a count.
    fake.autoReady = false;
    await startMeeting(p, { fromHome: false });
    await until(() => fake.created.length === 2 && fake.sockets.some((s) => s.eventId === fake.created[1] && s.speaker === "you"), "new socket", 30_000);
    await new Promise((r) => setTimeout(r, 300));
    // No audio leaves before the server says ready.
    expect(fake.socket("you")!.frames).toBe(0);
    fake.socket("you")!.ws.close(1000, "no");
    await p.page.getByTestId("capture-error").getByText("Zonte could not start the meeting. Try Start again.").waitFor();
    await until(() => requests("DELETE", "/api/events/").length === 2, "second event ended");
    expect(await hosted(p, (h) => h.cleanups)).toBe(2);
  });

  it("no ready within 45 s: the start is given up, the event ended and the sound released", async () => {
    const p = await hostedPage({ clock: true });
    fake.autoReady = false;
    // The clock runs in real time until paused: the watchdog started between these two readings.
    const beforeStart = await p.page.evaluate(() => Date.now());
    await startMeeting(p);
    await until(() => fake.sockets.length === 2, "sockets");
    await p.pauseClock();
    const sinceStart = (await p.page.evaluate(() => Date.now())) - beforeStart;
    await p.page.clock.fastForward(44_000 - sinceStart);
    await new Promise((r) => setTimeout(r, 200));
    expect(requests("DELETE", "/api/events/")).toHaveLength(0);
    await p.page.clock.fastForward(sinceStart + 1_100);
    await p.page.getByTestId("capture-error").getByText("Zonte could not start the meeting in time. Nothing was recorded. Try Start again.").waitFor();
    await until(() => requests("DELETE", "/api/events/").length === 1, "event ended");
    await until(() => fake.sockets.every((s) => s.closed), "sockets closed by the page");
    expect(await hosted(p, (h) => h.cleanups)).toBe(1);
    expect(await traceOf(p, "startup_step")).toContainEqual({ step: "watchdog", at: "fired", afterMs: 45_000 });
  });

  it("the watchdog firing while the event is still being made ends that event once it exists", async () => {
    const p = await hostedPage({ clock: true });
    let release = () => {};
    fake.createAnswers.push({ status: 201, hold: new Promise<void>((r) => (release = r)) });
    await startMeeting(p);
    await until(() => fake.requests.length === 1, "creation asked");
    await p.pauseClock();
    await p.page.clock.fastForward(45_100);
    await p.page.getByTestId("capture-error").getByText("Zonte could not start the meeting in time. Nothing was recorded. Try Start again.").waitFor();
    release();
    await until(() => requests("DELETE", "/api/events/").length === 1, "late event ended");
    expect(requests("DELETE", "/api/events/")[0].path).toBe("/api/events/" + encodeURIComponent(fake.created[0]));
    await new Promise((r) => setTimeout(r, 300));
    expect(fake.sockets).toHaveLength(0);
    expect(await hosted(p, (h) => h.opens.length)).toBe(0);
  });

  it("a refused caption stream is retried after 1, 2, 4, 8 and 15 s, then given up", async () => {
    const p = await hostedPage({ clock: true });
    fake.refuseStreams = 100;
    await startMeeting(p, { online: false });
    await strip(p).getByText("live").waitFor();
    await until(() => fake.streamConnections.length >= 1, "first stream try");
    await p.pauseClock();
    // The page clock moves in 250 ms steps near each retry that is due, and in one jump to 750 ms
    // short of it: a retry that comes sooner shows at the jump's end and fails the gap below.
    const wants = [2_000, 4_000, 8_000, 15_000];
    const seenAt: number[] = [];
    let fakeMs = 0;
    const forward = async (ms: number, settle: number) => {
      await p.page.clock.fastForward(ms);
      fakeMs += ms;
      await new Promise((r) => setTimeout(r, settle));
    };
    while (seenAt.length < 5 && fakeMs <= 40_000) {
      if (seenAt.length < fake.streamConnections.length - 1) {
        while (seenAt.length < fake.streamConnections.length - 1) seenAt.push(fakeMs);
        // Let the refusal reach the page before its clock moves on.
        await new Promise((r) => setTimeout(r, 200));
        const want = wants[seenAt.length - 1];
        if (want !== undefined) await forward(want - 750, 300);
      }
      await forward(250, 40);
    }
    // No sixth retry: longer than the longest gap, in one jump.
    await forward(20_000, 300);
    expect(fake.streamConnections).toHaveLength(6);
    const gaps = seenAt.slice(1).map((t, i) => t - seenAt[i]);
    for (const [i, want] of wants.entries()) {
      expect(gaps[i]).toBeGreaterThanOrEqual(want - 250);
      expect(gaps[i]).toBeLessThanOrEqual(want + 750);
    }
    await until(async () => (await traceOf(p, "captions")).length > 0, "gave up");
    expect(await traceOf(p, "captions")).toEqual([{ at: "gave_up", attempts: 5 }]);
    // The meeting itself goes on.
    await strip(p).getByText("live").waitFor();
  });

  it("an online call whose event does not allow two sides runs one socket without a speaker", async () => {
    const p = await hostedPage();
    fake.eventFields.dual_capture = false;
    await startMeeting(p);
    await strip(p).getByText("live").waitFor();
    await until(() => (fake.socket(null)?.frames ?? 0) > 3, "frames");
    expect(fake.sockets.map((s) => s.speaker)).toEqual([null]);
    expect(await hosted(p, (h) => h.opens)).toEqual([{ twoSided: false }]);
    expect(await p.page.getByTestId("meter-them").count()).toBe(0);
  });

  it("the balance line of a credits account counts down every minute and offers Top up near the end", async () => {
    const p = await hostedPage({ clock: true });
    fake.eventFields.credits = { left: 150, minute: 100, photo: 10, limit: 50 };
    await startMeeting(p, { online: false });
    await strip(p).getByText("live").waitFor();
    const line = p.page.getByTestId("balance-line");
    await until(async () => (await line.textContent()) === "150 credits left · about 1 min", "first line");
    expect(await p.page.getByTestId("balance-link").count()).toBe(0);
    await p.pauseClock();
    await p.page.clock.fastForward(60_000);
    await until(async () => (await line.textContent()) === "50 credits left · recording goes on for up to 1 min more Top up", "after a minute");
    await p.page.clock.fastForward(60_000);
    await until(async () => (await line.textContent()) === "\u221250 credits · recording stops now Top up", "after two minutes");
    await p.page.getByTestId("balance-link").click();
    await until(async () => (await p.calls("plugin:opener|open_url")).length === 1, "billing page");
    expect((await p.calls("plugin:opener|open_url"))[0].args).toEqual({ url: "https://zonte.example:8443/account/billing" });
  });
});
describe("hosted translations", () => {
  it("appends each translated line to translated_<lang>.txt once, with its sources, while translations are shown", async () => {
    const p = await hostedPage();
    // Translations show in a two-sided meeting with a language to translate to.
    await p.page.evaluate(() => {
      localStorage.setItem("zonte-capture.translate", "fr");
      localStorage.setItem("zonte-capture.dual", "1");
    });
    await p.page.reload();
    await p.page.waitForFunction(() => window.__hosted !== undefined);
    await startMeeting(p);
    await strip(p).getByText("live").waitFor();
    const dir = `Zonte/events/${(await p.page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
    await until(() => fake.openStreams() === 1, "caption stream");
    fake.caption({ type: "transcript", text: "Bonjour", isFinal: true, id: 1, ts: Date.now(), speaker: "them" });
    fake.caption({ type: "translated", lang: "FR", text: "  Bonjour à tous ", source_ids: [1, 2] });
    fake.caption({ type: "translated", lang: "FR", text: "Bonjour à tous" }); // the same text again: no new line
    fake.caption({ type: "translated", lang: "de", text: "Hallo" });
    fake.caption({ type: "translated", lang: "", text: "no language" });
    fake.caption({ type: "translated", lang: "fr", text: "Ensuite" });
    const doc = (path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
    const stamp = String.raw`\[\d\d:\d\d:\d\d\] `;
    await until(async () => ((await doc(`${dir}/translated_fr.txt`)) ?? "").includes("Ensuite"), "French file");
    expect(await doc(`${dir}/translated_fr.txt`)).toMatch(new RegExp(`^${stamp}\\[src 1,2\\] Bonjour à tous\n${stamp}Ensuite\n$`));
    await until(async () => (await doc(`${dir}/translated_de.txt`)) !== null, "German file");
    expect(await doc(`${dir}/translated_de.txt`)).toMatch(new RegExp(`^${stamp}Hallo\n$`));
    const names = await p.page.evaluate(() => ((window as any).__fake.docNames("") as string[]).filter((n) => n.includes("/translated_")));
    expect(names.map((n) => n.split("/").at(-1)).sort()).toEqual(["translated_de.txt", "translated_fr.txt"]);
  });
});

describe("hosted image descriptions", () => {
  /** Pastes a small PNG into the page. */
  const pastePng = (p: OpenPage) =>
    p.page.evaluate(() => {
      const bytes = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], "p.png", { type: "image/png" }));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    });
  const describes = () => requests("POST", "/api/events/").filter((r) => r.path.endsWith("/describe"));
  const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);

  it("posts to the event's describe address, shows the photo limits of 429 answers, and stops asking after a 401", async () => {
    const p = await hostedPage();
    await startMeeting(p, { online: false });
    await strip(p).getByText("live").waitFor();
    const dir = `Zonte/events/${(await p.page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
    const hour = { error: "photos used this hour", reason: "hour_used", limit: 10 };
    fake.describeAnswers.push(
      { status: 200, body: { description: "A whiteboard \n\n  with a plan.", model: "vision-1", photosLeft: 6 } },
      { status: 429, body: { ...hour, retryAfterS: 61 } },
      { status: 429, body: hour },
      { status: 401, body: { error: "customer token required" } },
    );
    const rows = p.page.getByTestId("image-row");
    for (let i = 1; i <= 4; i++) {
      await pastePng(p);
      await until(() => describes().length === i, `describe request ${i}`);
    }
    // The event id holds a space and a slash: it travels as one path segment.
    const [first] = describes();
    expect(first.path).toBe(`/api/events/${encodeURIComponent(fake.created[0])}/describe`);
    expect(first.authorization).toBe("Bearer " + fake.key);
    expect(first.contentType).toBe("application/json");
    const body = JSON.parse(first.body);
    expect(Object.keys(body)).toEqual(["mime", "image", "lang", "context"]);
    expect(body).toMatchObject({ mime: "image/png", lang: "no", context: { transcriptTail: [] } });

    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").split("\n").length === 5, "four lines");
    await p.page.getByText("You've used this hour's photos. More in 2 minutes.").waitFor();
    await p.page.getByText("You've used this meeting's photos.").waitFor();
    // The 401 latched: the fifth image is not sent, and fails at once.
    await pastePng(p);
    await until(async () => (await rows.count()) === 3 && ((await rows.last().textContent()) ?? "").includes("photo_05.png"), "fifth row");
    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("photo_05.png: (no description — failed)"), "fifth line");
    expect(describes()).toHaveLength(4);
    const lines = (await doc(p, `${dir}/visual.txt`))!.split("\n").map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, ""));
    expect(lines).toEqual([
      "photo_01.png: A whiteboard with a plan.",
      "photo_02.png: (not added — photo limit reached)",
      "photo_03.png: (not added — photo limit reached)",
      "photo_04.png: (no description — failed)",
      "photo_05.png: (no description — failed)",
      "",
    ]);
    const vision = await traceOf(p, "vision");
    expect(vision.map((r) => [r.at, r.status, r.latched ?? false])).toEqual([
      ["ok", 200, false], ["error", 429, false], ["error", 429, false], ["error", 401, true], ["error", 401, false],
    ]);
    expect(vision[3]).toMatchObject({ reason: "http", error: "customer token required" });
    expect(vision[4]).toMatchObject({ reason: "latched" });
  });
});
