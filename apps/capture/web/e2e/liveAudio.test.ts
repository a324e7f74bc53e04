// The real engine selector, direct engine and audio graph in Chromium: a fake microphone playing a
// WAV made here with sox, system-sound chunks pushed into the page's channel, and the fake host
// playing the back end's live session (ai_live_start / ai_live_audio / ai_live_stop / ai_summarize).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openPage, signedIn, untilWithin, usePages, type OpenPage } from "./harness";
import type { FakeCall, FakeConfig } from "./fakeHost";
import { startFakeHostedServer } from "./fakeHostedServer";
import { scanMp3 } from "../src/modules/capture/recorder/mp3Frames";

let dir: string;

const MIC_HZ = 440;
const SYSTEM_HZ = 1000;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "zonte-mic-"));
  const wav = join(dir, "mic.wav");
  // Bursts of 250 ms with 250 ms gaps: the browser's noise suppression fades a steady tone out.
  execFileSync("sox", ["-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "0.25", "sine", String(MIC_HZ), "vol", "0.5", "pad", "0", "0.25", "repeat", "9"]);
});
// Registered first, so it runs after the pages are closed.
afterAll(() => rmSync(dir, { recursive: true, force: true }));
// The browser starts after the sound file is made.
const suite = usePages(() => [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  `--use-file-for-fake-audio-capture=${join(dir, "mic.wav")}`,
  "--autoplay-policy=no-user-gesture-required",
]);
const { open } = suite;

const backEnd: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: signedIn },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  ai_status_get: { result: { ready: true, account: false } },
  ai_live_start: { result: null },
  ai_live_audio: { result: null },
  ai_live_stop: { result: null },
  meeting_system_connect: { result: null },
  meeting_system_disconnect: { result: null },
  ai_summarize: { result: "They agreed to ship." },
};

async function mainPage(answers: FakeConfig["answers"] = {}) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...backEnd, ...answers }, timeCalls: true }, { path: "/?engine=direct" });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

const until = untilWithin(10_000, 25);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
// Counted and timed inside the page: the call log holds every parcel's bytes.
const count = (p: OpenPage, cmd: string) => p.page.evaluate((c) => (window as any).__fake.callsOf(c).length as number, cmd);
/** Page time of the first call of cmd. */
const firstCallAt = (p: OpenPage, cmd: string) =>
  p.page.evaluate((c) => {
    const f = (window as any).__fake;
    return f.callTimes[f.calls.findIndex((x: { cmd: string }) => x.cmd === c)] as number;
  }, cmd);
/** Home → Capture → setup popover → Start, online call (two legs) or in the room (one). */
async function start(p: OpenPage, online: boolean) {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("capture-view").waitFor();
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: online ? "Online call" : "In the room" }).click();
  if (online) await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  await pop.getByTestId("popover-start").click();
}

/** Plays a 1 kHz tone into the system-sound channel: 100 ms chunks scaled by 1/24 as the back end sends them. */
async function playSystemTone(p: OpenPage) {
  const connect = await p.calls("meeting_system_connect");
  const id = (connect[0].args as { channel: { __zonte_channel__: number } }).channel.__zonte_channel__;
  await p.page.evaluate(
    ([id, hz]) => {
      let n = 0;
      const chunk = () => {
        const s = new Int16Array(2400);
        for (let i = 0; i < s.length; i++, n++) s[i] = Math.round((Math.sin((2 * Math.PI * hz * n) / 24000) * 0.5 * 32767) / 24);
        (window as any).__fake.push(id, s.buffer);
      };
      // Ahead by 300 ms, and caught up by elapsed time: a late timer on a loaded machine must not
      // leave the player without sound.
      const start = performance.now();
      let sent = 0;
      const feed = () => {
        const due = Math.floor((performance.now() - start) / 100) + 3;
        for (; sent < due; sent++) chunk();
      };
      feed();
      (window as any).__systemTone = setInterval(feed, 50);
    },
    [id, SYSTEM_HZ] as const,
  );
}

/** Amplitude of one frequency in 16 kHz samples (Goertzel). */
function amplitude(samples: Int16Array, hz: number): number {
  const k = (2 * Math.PI * hz) / 16000;
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < samples.length; i++) {
    const s0 = samples[i] / 32768 + 2 * Math.cos(k) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - 2 * Math.cos(k) * s1 * s2;
  return (2 * Math.sqrt(Math.max(0, power))) / samples.length;
}

const samplesOf = (calls: FakeCall[]) => {
  const bytes = Buffer.from(calls.flatMap((c) => c.body!));
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
};

describe("live parcels from the page's audio graph", () => {
  it("sends each leg's sound apart as 3,200-byte parcels every 100 ms, meters both legs, and stops with its bounds", async () => {
    const p = await mainPage();
    await start(p, true);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    expect((await p.calls("ai_live_start"))[0].args).toEqual({
      req: { legs: [{ leg: "you", lang: "no" }, { leg: "them", lang: "en" }] },
    });
    await playSystemTone(p);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();

    // A few seconds of sound; the parcels of the first second (start-up) are not timed.
    await until(async () => (await count(p, "ai_live_audio")) >= 20, "first parcels");
    const mark = () =>
      p.page.evaluate(() => ({ n: (window as any).__fake.callsOf("ai_live_audio").length as number, at: performance.now() }));
    const { n: from, at: t0 } = await mark();
    await pause(3000);
    const { n: to, at: t1 } = await mark();
    const all = (await p.calls("ai_live_audio")).slice(0, to);
    expect(all.every((c) => c.body!.length === 3200)).toBe(true);
    expect(new Set(all.map((c) => c.headers!.leg))).toEqual(new Set(["you", "them"]));
    for (const leg of ["you", "them"]) {
      // Ten parcels a second per leg (a stall of the loaded page at either end moves a parcel or two).
      const rate = all.slice(from).filter((c) => c.headers!.leg === leg).length / ((t1 - t0) / 1000);
      expect(rate).toBeGreaterThan(8);
      expect(rate).toBeLessThan(12);
    }

    // "you" carries the microphone's 440 Hz bursts (level set by the browser's gain control), "them"
    // the computer's steady 1 kHz with the 1/24 undone (the compressor adds its own make-up gain).
    // Per parcel: the loudest parcel of each leg carries its own tone, none carries the other's.
    // The browser's voice processing sets the microphone's level (0.1-1 seen).
    const peakOf = (leg: string, hz: number) =>
      Math.max(...all.slice(from).filter((c) => c.headers!.leg === leg).map((c) => amplitude(samplesOf([c]), hz)));
    expect(peakOf("you", MIC_HZ)).toBeGreaterThan(0.1);
    expect(peakOf("you", SYSTEM_HZ)).toBeLessThan(0.02);
    expect(peakOf("them", SYSTEM_HZ)).toBeGreaterThan(0.4);
    expect(peakOf("them", SYSTEM_HZ)).toBeLessThan(1);
    expect(peakOf("them", MIC_HZ)).toBeLessThan(0.02);

    const width = (id: string) => p.page.getByTestId(id).evaluate((el) => parseFloat((el as HTMLElement).style.width));
    await until(async () => (await width("meter-you")) > 30 && (await width("meter-them")) > 30, "both meters move");

    // Captions and a final line for the summary; then Stop with a parcel hanging and a slow stop.
    await p.fire("ai:live", { leg: "them", kind: "final", text: "We ship on Friday." });
    await p.page.getByTestId("captions").getByText("We ship on Friday.").waitFor();
    await p.setAnswer("ai_live_audio", { pending: true });
    await p.setAnswer("ai_live_stop", { pending: true });
    // Once a call hangs no other is made: the count settles on it.
    let hung = -1;
    await until(async () => {
      const n = await count(p, "ai_live_audio");
      await pause(400);
      const settled = n === (await count(p, "ai_live_audio"));
      if (settled) hung = n;
      return settled;
    }, "a parcel in flight");
    const stopAt = await p.page.evaluate(() => performance.now());
    await strip.getByRole("button", { name: "Stop" }).click();
    await until(async () => (await count(p, "ai_live_stop")) === 1, "ai_live_stop", 5000);
    const stopCalledAt = await firstCallAt(p, "ai_live_stop");
    // The parcel in flight is waited for 500 ms, no more; queued parcels are dropped.
    expect(stopCalledAt - stopAt).toBeGreaterThanOrEqual(450);
    expect(stopCalledAt - stopAt).toBeLessThan(1500);
    expect(await count(p, "ai_live_audio")).toBe(hung);
    expect(await count(p, "meeting_system_disconnect")).toBe(1);
    expect((await traceOf(p, "stop_step"))[0]).toEqual({ step: "audio_drain", at: "timeout" });

    // A two-sided stop gets 3.5 s from the back end; a final line after the old 2 s limit still counts.
    await pause(2300);
    await p.fire("ai:live", { leg: "you", kind: "final", text: "Late but kept." });
    await until(async () => (await count(p, "ai_summarize")) === 1, "summary asked", 5000);
    const summaryAt = await firstCallAt(p, "ai_summarize");
    expect(summaryAt - stopCalledAt).toBeGreaterThanOrEqual(3500);
    expect(await traceOf(p, "stop_step")).toEqual([
      { step: "audio_drain", at: "timeout" },
      { step: "ai_live_stop", at: "timeout" },
    ]);
    const req = (await p.calls("ai_summarize"))[0].args as { req: { lines: { ts: string; text: string; speaker?: string }[]; langName: string } };
    expect(req.req.langName).toBe("Norwegian");
    expect(req.req.lines.map((l) => [l.speaker, l.text])).toEqual([
      ["them", "We ship on Friday."],
      ["you", "Late but kept."],
    ]);
    expect(req.req.lines[0].ts).toMatch(/^\d\d:\d\d:\d\d$/);
    await until(async () => (await traceOf(p, "summary")).length === 1, "summary traced");
    expect(await traceOf(p, "summary")).toEqual([{ at: "ok", lines: 2 }]);
    await strip.waitFor({ state: "detached", timeout: 10_000 }).catch(() => undefined);
    expect(p.pageErrors).toEqual([]);
  });

  it("mixes microphone and computer sound into the one leg of a meeting in the room", async () => {
    const p = await mainPage();
    await start(p, false);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    expect((await p.calls("ai_live_start"))[0].args).toEqual({ req: { legs: [{ leg: "you", lang: "no" }] } });
    await playSystemTone(p);
    await until(async () => (await count(p, "ai_live_audio")) >= 15, "first parcels");
    const from = await count(p, "ai_live_audio");
    await until(async () => (await count(p, "ai_live_audio")) >= from + 10, "a second of parcels");
    const all = (await p.calls("ai_live_audio")).slice(from);
    expect(all.every((c) => c.headers!.leg === "you" && c.body!.length === 3200)).toBe(true);
    // Both tones in the one leg (the loudest parcel for each; the microphone comes in bursts).
    const peakOf = (hz: number) => Math.max(...all.map((c) => amplitude(samplesOf([c]), hz)));
    expect(peakOf(MIC_HZ)).toBeGreaterThan(0.1);
    expect(peakOf(SYSTEM_HZ)).toBeGreaterThan(0.2);
    await p.page.getByTestId("session-strip").getByRole("button", { name: "Stop" }).click();
    // No final line: the stream ends without a summary request.
    await until(async () => (await p.page.getByTestId("session-strip").count()) === 0, "meeting over", 10_000);
    expect(await count(p, "ai_summarize")).toBe(0);
    expect(p.pageErrors).toEqual([]);
  });

  it("counts parcels lost to a stuck back end and traces them; the meeting goes on", async () => {
    const p = await mainPage({ ai_live_audio: [{ result: null }, { pending: true }] });
    await start(p, true);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    await playSystemTone(p);
    // One request hangs: both legs fill the queue (100 parcels, 5 s) and then the oldest go.
    await until(async () => (await traceOf(p, "audio_send")).length >= 1, "backlog traced", 15_000);
    expect((await traceOf(p, "audio_send"))[0]).toEqual({ at: "backlog", dropped: 1 });
    expect(await count(p, "ai_live_audio")).toBe(2);
    await p.page.getByTestId("session-strip").getByRole("button", { name: "Stop" }).click();
    await until(async () => (await traceOf(p, "audio_send")).some((r) => r.at === "stop"), "stop totals");
    const totals = (await traceOf(p, "audio_send")).find((r) => r.at === "stop")!;
    expect(totals.failures).toBe(0);
    expect(totals.dropped as number).toBeGreaterThan(0);
  });
});

describe("direct engine notices", () => {
  it("shows degraded legs' texts in order, the missing computer sound, and ignores malformed events", async () => {
    const p = await mainPage();
    await start(p, true);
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
    await start(p, false).catch(() => undefined);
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
    await start(p, true);
    await until(async () => (await p.page.getByTestId("capture-error").count()) === 1, "error shown");
    expect(await p.page.getByTestId("capture-error").textContent()).toBe(shown);
    expect(await count(p, "ai_live_stop")).toBe(0);
    expect(await count(p, "meeting_system_connect")).toBe(0);
    expect(await traceOf(p, "startup_step")).toContainEqual({ step: "ai_live_start", at: "error", kind: "other" });
  });

  it("a failing system-sound connect stops the started session and shows the failure", async () => {
    const p = await mainPage({ meeting_system_connect: { error: "poisoned lock: another task failed inside" } });
    await start(p, true);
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
    await start(p, true);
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
    await start(p, true);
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
      await start(p, true);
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

describe("hosted-account engine on the meeting's audio graph", () => {
  /** Carries the page's web requests (the shell's plug-in) to the fake hosted server on 127.0.0.1. */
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
        return b ?? [];
      }
      return null;
    };
  }

  it("sends the microphone's and the computer's 24 kHz frames on the two sockets of a released selector", async () => {
    const fake = await startFakeHostedServer();
    try {
      const p = await openPage(
        suite.browser,
        suite.server.url,
        {
          answers: {
            ...backEnd,
            ai_status_get: { result: { ready: true, account: true } },
            zonte_account_get: { result: { server: fake.url, key: fake.key } },
            zonte_connect_status_get: { result: { site: "zonte.example:8443/" } },
          },
        },
        { path: "/?engine=selector" },
      );
      open.push(p);
      await p.context.route((u) => u.href.startsWith(fake.url), (route) => route.continue());
      await p.page.exposeFunction("__zonteHttp", webRequests());
      await p.page.getByRole("heading", { name: "Home" }).waitFor();
      await start(p, true);
      await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected", 15_000);
      await playSystemTone(p);
      await p.page.getByTestId("session-strip").getByText("live").waitFor({ timeout: 15_000 });
      await until(async () => (fake.socket("you")?.frames ?? 0) > 25 && (fake.socket("them")?.frames ?? 0) > 25, "frames on both sockets", 15_000);
      expect(fake.socket("you")!.badFrames + fake.socket("them")!.badFrames).toBe(0);
      expect(await count(p, "ai_live_start")).toBe(0);
      await p.page.getByTestId("session-strip").getByRole("button", { name: "Stop" }).click();
      await until(async () => (await count(p, "meeting_system_disconnect")) === 1, "system sound released", 15_000);
      expect(p.pageErrors).toEqual([]);
    } finally {
      await fake.close();
    }
  });
});

describe("MP3 recording from the audio graph", () => {
  /** Amplitude of one frequency in a side's MP3, decoded by ffmpeg to 24 kHz samples. */
  function mp3Amplitude(name: string, bytes: Uint8Array, hz: number): number {
    const path = join(dir, name);
    writeFileSync(path, bytes);
    const pcm = execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "24000", "-"]);
    const samples = new Int16Array(pcm.buffer, pcm.byteOffset, Math.floor(pcm.length / 2));
    // The loudest second: the microphone comes in bursts and the start-up is quiet.
    let best = 0;
    for (let at = 0; at + 24000 <= samples.length; at += 12000) {
      const k = (2 * Math.PI * hz) / 24000;
      let s1 = 0;
      let s2 = 0;
      for (let i = at; i < at + 24000; i++) {
        const s0 = samples[i] / 32768 + 2 * Math.cos(k) * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      best = Math.max(best, (2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - 2 * Math.cos(k) * s1 * s2))) / 24000);
    }
    return best;
  }

  it("records the microphone and the computer's sound, each into its own side's MP3", async () => {
    const p = await mainPage();
    await start(p, true);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    await playSystemTone(p);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();
    const folder = `Zonte/events/${(await p.page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
    const bytesOf = async (name: string) => {
      const b64 = await p.page.evaluate((x) => (window as any).__fake.readDocBytes(x) as string | null, `${folder}/${name}`);
      return b64 === null ? null : new Uint8Array(Buffer.from(b64, "base64"));
    };
    // The first 5 s piece of each side, then Stop: the rest is flushed after the stop.
    await until(async () => (await bytesOf("audio_you.mp3")) !== null && (await bytesOf("audio_them.mp3")) !== null, "first pieces", 30_000);
    await strip.getByRole("button", { name: "Stop" }).click();
    await until(
      async () => (await traceOf(p, "recording")).filter((r) => (r as { at: string }).at === "stop").length === 2,
      "both recorders stopped",
      20_000,
    );
    const files = { you: (await bytesOf("audio_you.mp3"))!, them: (await bytesOf("audio_them.mp3"))! };
    for (const bytes of Object.values(files)) {
      const scan = scanMp3(bytes);
      expect(scan.problem).toBeNull();
      expect(scan.id3 || scan.vbrFrame).toBe(false);
      expect(new Set(scan.frames.map((f) => `${f.version}/${f.layer}/${f.kbps}/${f.sampleRate}/${f.mono}/${f.length}`))).toEqual(
        new Set(["2/3/48/24000/true/144"]),
      );
      expect((scan.frames.length * 576) / 24000).toBeGreaterThan(4);
    }
    // Each side carries its own sound and not the other's.
    expect(mp3Amplitude("you.mp3", files.you, MIC_HZ)).toBeGreaterThan(0.05);
    expect(mp3Amplitude("you.mp3", files.you, SYSTEM_HZ)).toBeLessThan(0.02);
    expect(mp3Amplitude("them.mp3", files.them, SYSTEM_HZ)).toBeGreaterThan(0.2);
    expect(mp3Amplitude("them.mp3", files.them, MIC_HZ)).toBeLessThan(0.02);
    expect(p.pageErrors).toEqual([]);
  });
});
