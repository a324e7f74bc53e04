// Each side of a meeting recorded to MP3 by the recorder worker in Chromium: generated PCM from the
// page-test engine's nodes, the worker built from the page's own assets, the pieces appended into
// the fake bridge's Documents folder; every frame of the files is checked, and standard decoders
// read them.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { goLive, openMainPage, startMeeting, untilWithin, usePages, type OpenPage } from "./harness";
import { scanMp3 } from "../src/modules/capture/recorder/mp3Frames";

const work = mkdtempSync(join(tmpdir(), "zonte-rec-"));
// Registered first, so it runs after the pages are closed.
afterAll(() => rmSync(work, { recursive: true, force: true }));
const suite = usePages();

const mainPage = () => openMainPage(suite, { answers: { gateway_token_get: { result: null } } });

const until = untilWithin(20_000, 50);
const set = (p: OpenPage, values: Record<string, unknown>) => p.page.evaluate((v) => window.__engine!.set(v as never), values);
const bytesOf = async (p: OpenPage, path: string) => {
  const b64 = await p.page.evaluate((x) => (window as any).__fake.readDocBytes(x) as string | null, path);
  return b64 === null ? null : new Uint8Array(Buffer.from(b64, "base64"));
};
const recordingTrace = (p: OpenPage) =>
  p.page.evaluate(() => window.__engine!.trace.filter((r) => r.type === "recording").map((r) => r.data)) as Promise<Record<string, unknown>[]>;

/** Starts a meeting and brings it live; answers the meeting folder. */
async function liveMeeting(p: OpenPage, id: string, twoSided: boolean) {
  await startMeeting(p, { online: twoSided });
  return `Zonte/events/${await goLive(p, id, twoSided)}`;
}

/** Every frame a plain MPEG-2 Layer III mono 24 kHz 48 kbit/s frame of 144 bytes. */
function expectPlainStream(bytes: Uint8Array) {
  const scan = scanMp3(bytes);
  expect(scan.problem).toBeNull();
  expect(scan.id3).toBe(false);
  expect(scan.vbrFrame).toBe(false);
  const kinds = new Set(scan.frames.map((f) => `${f.version}/${f.layer}/${f.kbps}/${f.sampleRate}/${f.mono}/${f.length}`));
  expect([...kinds]).toEqual(["2/3/48/24000/true/144"]);
  return scan.frames.length;
}

function expectDecoders(name: string, bytes: Uint8Array) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  const ffmpeg = spawnSync("ffmpeg", ["-v", "warning", "-nostdin", "-i", path, "-f", "null", "-"], { encoding: "utf8" });
  expect(ffmpeg.status, ffmpeg.stderr).toBe(0);
  expect(ffmpeg.stderr.split("\n").filter((l) => l !== "" && !l.includes("Estimating duration from bitrate"))).toEqual([]);
  const mpg123 = spawnSync("mpg123", ["-q", "-t", path], { encoding: "utf8" });
  expect(mpg123.status, mpg123.stderr).toBe(0);
  expect(mpg123.stderr).toBe("");
}

describe("MP3 recording", () => {
  it("records both sides in 5 s pieces; a failed piece is traced once and leaves the file playable; the last piece comes after stop", async () => {
    const p = await mainPage();
    await set(p, { peaks: { you: 0.2, them: 0.2 }, tone: true });
    const dir = await liveMeeting(p, "local-5", true);
    const you = `${dir}/audio_you.mp3`;
    const them = `${dir}/audio_them.mp3`;

    // The first piece of each side lands after about 5 s.
    await until(async () => (await bytesOf(p, you)) !== null && (await bytesOf(p, them)) !== null, "first pieces");
    const first = { you: (await bytesOf(p, you))!.length, them: (await bytesOf(p, them))!.length };
    // About 5 s (6,000 bytes a second), more by the frames queued while the worker loaded; whole frames.
    // A piece is cut by the clock, and a loaded machine renders the sound behind it (3.2 s of 5 were
    // seen at load 40 on 8 cores): more than 2 s still tells a 5 s piece from one cut every second.
    for (const n of Object.values(first)) {
      expect(n).toBeGreaterThan(12_000);
      expect(n).toBeLessThan(45_000);
      expect(n % 144).toBe(0);
    }

    // The disk refuses the second pieces: each side traces its first failure, and goes on.
    await p.setAnswer("plugin:fs|write_file", { error: "No space left on device" });
    await until(async () => (await recordingTrace(p)).filter((r) => r.at === "error").length === 2, "failed pieces traced");
    await p.page.evaluate(() => (window as any).__fake.clearAnswer("plugin:fs|write_file"));
    await p.page.waitForTimeout(2_000);

    await set(p, { state: "stopping" });
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    const stops = async () => (await recordingTrace(p)).filter((r) => r.at === "stop");
    await until(async () => (await stops()).length === 2, "stop lines");
    // The last piece (about 2 s, flushed) arrives after the stop line and is appended.
    await until(async () => (await bytesOf(p, you))!.length > first.you && (await bytesOf(p, them))!.length > first.them, "last pieces");

    const trace = await recordingTrace(p);
    expect(trace.filter((r) => r.at === "start").map((r) => r.target).sort()).toEqual(["audio_them.mp3", "audio_you.mp3"]);
    expect(trace.filter((r) => r.at === "error")).toEqual(
      expect.arrayContaining([
        { at: "error", target: "audio_you.mp3", stage: "write" },
        { at: "error", target: "audio_them.mp3", stage: "write" },
      ]),
    );
    for (const s of await stops()) {
      expect(s).toMatchObject({ bytes: first[s.target === "audio_you.mp3" ? "you" : "them"], writeErrors: 1 });
      expect(s.seconds).toBeGreaterThanOrEqual(9);
    }
    for (const [file, path] of [["you.mp3", you], ["them.mp3", them]] as const) {
      const bytes = (await bytesOf(p, path))!;
      const frames = expectPlainStream(bytes);
      // First piece, lost second piece, then about 2 s and the flush: some 7 s of the ~12 s.
      expect(frames * 576 / 24_000).toBeGreaterThan(6);
      expect(frames * 576 / 24_000).toBeLessThan(10);
      expectDecoders(file, bytes);
    }
    expect(await bytesOf(p, `${dir}/audio_source.mp3`)).toBeNull();
    expect(p.pageErrors).toEqual([]);
  });

  it("a one-sided meeting writes only audio_source.mp3, its 2 s arriving after stop", async () => {
    const p = await mainPage();
    await set(p, { tone: true });
    const dir = await liveMeeting(p, "local-6", false);
    await p.page.waitForTimeout(2_000);
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await until(async () => (await bytesOf(p, `${dir}/audio_source.mp3`)) !== null, "the only piece");
    const bytes = (await bytesOf(p, `${dir}/audio_source.mp3`))!;
    const seconds = (expectPlainStream(bytes) * 576) / 24_000;
    expect(seconds).toBeGreaterThan(1.5);
    expect(seconds).toBeLessThan(4);
    expectDecoders("source.mp3", bytes);
    const names = await p.page.evaluate(() => (window as any).__fake.docNames("") as string[]);
    expect(names.filter((n) => n.endsWith(".mp3"))).toEqual([`${dir}/audio_source.mp3`]);
    expect(await recordingTrace(p)).toEqual([
      { at: "start", target: "audio_source.mp3" },
      expect.objectContaining({ at: "stop", target: "audio_source.mp3", bytes: 0, writeErrors: 0 }),
    ]);
    expect(p.pageErrors).toEqual([]);
  });
});
