// The direct engine in Chromium: a fake microphone playing a WAV made here with sox, and the fake
// host playing the back end's live session (ai_live_start / ai_live_audio / ai_live_stop / ai_summarize).
import { afterAll, beforeAll } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openMainPage, startAnswers, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

export const MIC_HZ = 440;

export const backEnd: FakeConfig["answers"] = {
  ...startAnswers,
  ai_live_start: { result: null },
  ai_live_audio: { result: null },
  ai_live_stop: { result: null },
  meeting_system_connect: { result: null },
  meeting_system_disconnect: { result: null },
  ai_summarize: { result: "They agreed to ship." },
};

/**
 * A file's pages in a browser whose fake microphone plays 440 Hz bursts; `mainPage` opens the main
 * page on the direct engine, with each call's page time noted. `dir` is a work folder of the file's.
 */
export function useLivePages() {
  let dir = "";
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
  return {
    suite,
    get dir() {
      return dir;
    },
    mainPage: (answers: FakeConfig["answers"] = {}) =>
      openMainPage(suite, { answers: { ...backEnd, ...answers }, timeCalls: true }, { path: "/?engine=direct" }),
  };
}

export const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
// Counted inside the page: the call log holds every parcel's bytes.
export const count = (p: OpenPage, cmd: string) => p.page.evaluate((c) => (window as any).__fake.callsOf(c).length as number, cmd);

/** A level meter's bar as the user sees it: its scale from the left, 0 when not painted yet. */
export const meterLevel = (p: OpenPage, testId: string) =>
  p.page.getByTestId(testId).evaluate((el) => {
    const m = /^scaleX\(([\d.e-]+)\)$/.exec((el as HTMLElement).style.transform);
    return m ? Number(m[1]) : 0;
  });
