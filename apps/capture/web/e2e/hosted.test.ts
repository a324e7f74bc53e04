// A hosted-account meeting in Chromium against a fake hosted server on 127.0.0.1: the page's own
// relay workers open real WebSockets, the caption stream is real server-sent events, and the
// plain requests go out through the (fake) shell's web-request plug-in from this process.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, serveDist, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { startFakeHostedServer, type FakeHostedServer } from "./fakeHostedServer";

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;
let fake: FakeHostedServer;
const open: OpenPage[] = [];

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});
afterEach(async () => {
  for (const p of open.splice(0)) await p.context.close();
  await fake?.close();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const signedIn = { supported: true, configured: true, direct: true, status: "signedIn", setup: { state: "ready" } };

/** Carries the page's web requests to the fake server, as the shell's plug-in would. */
function webRequests() {
  const bodies = new Map<number, number[]>();
  let rid = 0;
  return async (cmd: string, args: any) => {
    if (cmd === "plugin:http|fetch") {
      const { method, url, headers, body } = args.request;
      if (new URL(url).hostname !== "127.0.0.1") throw new Error("the page tests reach only 127.0.0.1");
      const res = await fetch(url, { method, headers, body: body || undefined });
      const id = ++rid;
      bodies.set(id, Array.from(new Uint8Array(await res.arrayBuffer())));
      return { rid: id, status: res.status, statusText: res.statusText, headers: [...res.headers], url };
    }
    if (cmd === "plugin:http|fetch_read_body") {
      const b = bodies.get(args.rid);
      bodies.delete(args.rid);
      if (!b) throw new Error("unknown response");
      return b;
    }
    if (cmd === "plugin:http|fetch_cancel") {
      bodies.delete(args.rid);
      return null;
    }
    throw new Error("unknown web request command " + cmd);
  };
}

async function hostedPage(options: { key?: string; answers?: FakeConfig["answers"]; clock?: boolean } = {}) {
  fake = await startFakeHostedServer();
  const answers: FakeConfig["answers"] = {
    set_busy: { result: null },
    login_status_get: { result: signedIn },
    calendar_status_get: { result: { supported: false, providers: [] } },
    check_update: { result: null },
    ai_status_get: { result: { ready: true, account: true } },
    zonte_account_get: { result: { server: fake.url + "//", key: options.key ?? fake.key } },
    zonte_connect_status_get: { result: { site: "zonte.example:8443/" } },
    quit_app: { result: null },
    ...options.answers,
  };
  const p = await openPage(browser, server.url, { answers }, { path: "/?engine=hosted", clock: options.clock });
  open.push(p);
  // The fake server is the one other address the page may reach.
  await p.context.route((u) => u.href.startsWith(fake.url), (route) => route.continue());
  await p.page.exposeFunction("__zonteHttp", webRequests());
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__hosted !== undefined);
  return p;
}

const until = async (check: () => boolean | Promise<boolean>, what: string, ms = 15_000) => {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error("timed out waiting for " + what);
};

const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__hosted!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
const hosted = <T,>(p: OpenPage, fn: (h: NonNullable<Window["__hosted"]>) => T) =>
  p.page.evaluate(`(${fn.toString()})(window.__hosted)`) as Promise<T>;
const requests = (method: string, prefix: string) => fake.requests.filter((r) => r.method === method && r.path.startsWith(prefix));

/** Home → Capture → Start with "Online call" (two sides) or "In the room". */
async function start(p: OpenPage, online = true) {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  if (online) {
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  } else await pop.getByRole("button", { name: "In the room" }).click();
  await pop.getByTestId("popover-start").click();
}

const strip = (p: OpenPage) => p.page.getByTestId("session-strip");

describe("hosted meeting", () => {
  it("runs a two-sided meeting: event, two sockets, frames, captions with resume, balance, warnings, extend, stop, clean end", async () => {
    const p = await hostedPage();
    const { page } = p;
    await start(p);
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
    expect(p.pageErrors).toEqual([]);
  });
});
