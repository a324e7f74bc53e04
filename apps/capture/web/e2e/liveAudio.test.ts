// The direct engine's audio graph in Chromium: a fake microphone playing a WAV made here with sox,
// system-sound chunks pushed into the page's channel, and the fake host playing the back end's live
// session (ai_live_start / ai_live_audio / ai_live_stop / ai_summarize).
import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { openPage, reachServer, startMeeting, untilWithin, type OpenPage } from "./harness";
import type { FakeCall } from "./fakeHost";
import { startFakeHostedServer } from "./fakeHostedServer";
import { backEnd, count, meterLevel, MIC_HZ, traceOf, useLivePages } from "./livePages";
import { scanMp3 } from "../src/modules/capture/recorder/mp3Frames";

const SYSTEM_HZ = 1000;

const live = useLivePages();
const { suite, mainPage } = live;
const { open } = suite;

const until = untilWithin(10_000, 25);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
/** Page time of the first call of cmd. */
const firstCallAt = (p: OpenPage, cmd: string) =>
  p.page.evaluate((c) => {
    const f = (window as any).__fake;
    return f.callTimes[f.calls.findIndex((x: { cmd: string }) => x.cmd === c)] as number;
  }, cmd);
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
    await startMeeting(p);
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

    await until(async () => (await meterLevel(p, "meter-you")) > 0.3 && (await meterLevel(p, "meter-them")) > 0.3, "both meters move");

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

  it("moves the meters while sound plays and lets them fall still at silence", async () => {
    const p = await mainPage();
    await startMeeting(p);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    await p.page.getByTestId("session-strip").getByText("live").waitFor();
    const them = () => meterLevel(p, "meter-them");
    // The computer's sound: a steady tone, then nothing, then the tone again.
    for (let round = 0; round < 2; round++) {
      await playSystemTone(p);
      await until(async () => (await them()) > 0.3, `them meter up (${round})`);
      await p.page.evaluate(() => clearInterval((window as any).__systemTone));
      await until(async () => (await them()) === 0, `them meter still (${round})`);
    }
    // The microphone's bursts: the bar goes up with each burst and down to nothing between them.
    const you = () => meterLevel(p, "meter-you");
    for (let burst = 0; burst < 2; burst++) {
      await until(async () => (await you()) > 0.1, `you meter up (${burst})`);
      await until(async () => (await you()) === 0, `you meter down (${burst})`);
    }
    expect(p.pageErrors).toEqual([]);
  });

  it("mixes microphone and computer sound into the one leg of a meeting in the room", async () => {
    const p = await mainPage();
    await startMeeting(p, { online: false });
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
    await startMeeting(p);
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

describe("the meeting's microphone", () => {
  it("lists the microphones with their names (asked for once first) and records from the one picked", async () => {
    const p = await mainPage();
    const { page } = p;
    // The device list as the program's webview gives it (as Chromium does for a page without a
    // standing grant): until the page has had the microphone once, one entry per kind, without
    // name or id. Each microphone request's constraints are noted, to see which device is taken.
    await page.addInitScript(() => {
      const md = navigator.mediaDevices;
      const ask = md.getUserMedia.bind(md);
      const list = md.enumerateDevices.bind(md);
      let granted = false;
      (window as any).__micAsks = [];
      md.getUserMedia = async (c) => {
        (window as any).__micAsks.push(JSON.parse(JSON.stringify(c ?? null)));
        const stream = await ask(c);
        granted = true;
        return stream;
      };
      md.enumerateDevices = async () => {
        const all = await list();
        if (granted) return all;
        const kinds = [...new Set(all.map((d) => d.kind))];
        return kinds.map((kind) => ({ kind, deviceId: "", groupId: "", label: "", toJSON: () => ({}) }) as MediaDeviceInfo);
      };
    });
    await page.reload();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    const list = pop.locator("select").last();
    await until(async () => (await list.locator("option").count()) > 1, "microphones listed");
    const options = await list.locator("option").evaluateAll((els) => els.map((e) => ({ value: (e as HTMLOptionElement).value, text: e.textContent })));
    // Named and with their own ids, not the nameless entries of a page that never had the microphone.
    for (const o of options) {
      expect(o.value).not.toBe("");
      expect(o.text).not.toMatch(/^mic /);
    }
    const picked = options[options.length - 1];
    await list.selectOption(picked.value);
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
    await pop.getByTestId("popover-start").click();
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "meeting sound set up");
    const asks = (await page.evaluate(() => (window as any).__micAsks)) as { audio: unknown }[];
    expect(asks.at(-1)).toEqual({ audio: { deviceId: { exact: picked.value } } });
    await page.getByTestId("session-strip").getByRole("button", { name: "Stop" }).click();
    await until(async () => (await count(p, "meeting_system_disconnect")) === 1, "system sound released");
  });
});

describe("hosted-account engine on the meeting's audio graph", () => {
  // The main page with a connected hosted account on the fake server, at Home.
  async function hostedPage(fake: Awaited<ReturnType<typeof startFakeHostedServer>>, answers: Record<string, unknown> = {}) {
    const p = await openPage(
      suite.browser,
      suite.server.url,
      {
        answers: {
          ...backEnd,
          ai_status_get: { result: { ready: true, account: true } },
          zonte_account_get: { result: { server: fake.url, key: fake.key } },
          zonte_connect_status_get: { result: { site: "zonte.example:8443/" } },
          ...answers,
        },
      },
      { path: "/?engine=selector" },
    );
    open.push(p);
    await reachServer(p, fake.url);
    await p.page.getByRole("heading", { name: "Home" }).waitFor();
    return p;
  }

  it("sends the microphone's and the computer's 24 kHz frames on the two sockets of a released selector", async () => {
    const fake = await startFakeHostedServer();
    try {
      const p = await hostedPage(fake);
      await startMeeting(p);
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

  it("Cancel while the sound is being set up is a cancel: no error text, a cancelled start step, the event ended", async () => {
    const fake = await startFakeHostedServer();
    try {
      const p = await hostedPage(fake, { meeting_system_connect: { pending: true } });
      await startMeeting(p);
      // The graph builder waits on the computer's sound; Cancel comes now.
      await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound asked for", 15_000);
      await p.page.getByTestId("session-strip").getByRole("button", { name: "Cancel" }).click();
      await until(() => fake.requests.some((r) => r.method === "DELETE"), "event ended", 15_000);
      await p.settle("meeting_system_connect", { result: null });
      // The released selector writes its trace only to the meeting's trace file.
      const startSteps = () =>
        p.page.evaluate(() => {
          const f = (window as any).__fake;
          const [file] = f.docNames("Zonte/logs/").filter((n: string) => !n.includes("/app_"));
          return ((f.readDoc(file) ?? "") as string)
            .split("\n")
            .filter((l) => l !== "")
            .map((l) => JSON.parse(l))
            .filter((l) => l.type === "startup_step")
            .map((l) => l.data as { step: string; at: string });
        });
      await until(async () => (await startSteps()).some((r) => r.at === "cancelled"), "cancelled step", 15_000);
      expect((await startSteps()).at(-1)).toEqual({ step: "tap_invoke", at: "cancelled" });
      expect((await startSteps()).some((r) => r.at === "error")).toBe(false);
      // What the builder opened is released again, and nothing was sent.
      await until(async () => (await count(p, "meeting_system_disconnect")) === 1, "system sound released", 15_000);
      expect(await p.page.getByTestId("capture-error").count()).toBe(0);
      expect(await p.page.getByTestId("session-strip").getByText("starting…").count()).toBe(0);
      expect(fake.sockets).toHaveLength(0);
      expect(p.pageErrors).toEqual([]);
    } finally {
      await fake.close();
    }
  });
});

describe("MP3 recording from the audio graph", () => {
  /** Amplitude of one frequency in a side's MP3, decoded by ffmpeg to 24 kHz samples. */
  function mp3Amplitude(name: string, bytes: Uint8Array, hz: number): number {
    const path = join(live.dir, name);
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
    await startMeeting(p);
    await until(async () => (await count(p, "meeting_system_connect")) === 1, "system sound connected");
    await playSystemTone(p);
    const strip = p.page.getByTestId("session-strip");
    await strip.getByText("live").waitFor();
    const folder = `Zonte/events/${(await p.page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
    const bytesOf = async (name: string) => {
      const b64 = await p.page.evaluate((x) => (window as any).__fake.readDocBytes(x) as string | null, `${folder}/${name}`);
      return b64 === null ? null : new Uint8Array(Buffer.from(b64, "base64"));
    };
    // Pieces of each side holding more than 4 s of sound, then Stop: the rest is flushed after the stop.
    // (A loaded machine renders the audio graph slower than the clock, so the first 5 s piece can hold less.)
    const seconds = (bytes: Uint8Array | null) => (bytes === null ? 0 : (scanMp3(bytes).frames.length * 576) / 24000);
    await until(
      async () => seconds(await bytesOf("audio_you.mp3")) > 4 && seconds(await bytesOf("audio_them.mp3")) > 4,
      "pieces holding more than 4 s",
      60_000,
    );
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
