import { describe, expect, it } from "vitest";
import { INITIAL_CAPTIONS } from "../engines/captions";
import { buildStartRequest } from "../engines/engine";
import {
  deriveSession,
  elapsedText,
  meetingFolderName,
  micMutedMs,
  mutedSeconds,
  rollupRecord,
  sessionNameOf,
  slug,
  syncTextKey,
  type SessionFacts,
} from "./session";

const START = new Date(2026, 2, 2, 9, 4, 5).getTime();
const base: SessionFacts = {
  engineState: "disconnected",
  phase: "live",
  sawLive: false,
  wasLive: false,
  startedAt: null,
  endedAt: null,
  streamId: null,
  streamEnded: false,
  rollupDone: false,
  syncStatus: "idle",
  recapClosed: false,
  sessionName: "capture",
  finalizingWindowOver: false,
};
const live = { ...base, engineState: "live", sawLive: true, wasLive: true, startedAt: START, streamId: "local-1" } as const;
const over = { ...live, engineState: "disconnected" } as const;

describe("derived session values", () => {
  it.each<[string, Partial<SessionFacts>, Record<string, unknown>]>([
    ["idle", base, { starting: false, inSession: false, meetingOver: false, busy: false, statusLabel: null, stopLabel: null }],
    [
      "connecting before live",
      { engineState: "connecting", startedAt: START },
      { starting: true, inSession: false, busy: true, statusLabel: { key: "capture.status.starting" }, stopLabel: "capture.header.cancel" },
    ],
    [
      "reconnecting before it ever was live is still starting",
      { engineState: "reconnecting", startedAt: START },
      { starting: true, inSession: false, stopLabel: "capture.header.cancel" },
    ],
    ["live", live, { inSession: true, isLiveOrFinalizing: true, busy: true, statusLabel: { word: "live" }, stopLabel: "capture.header.stop", streamEnabled: true }],
    ["stopping shows its word", { ...live, engineState: "stopping" }, { statusLabel: { word: "stopping" }, busy: true }],
    ["interrupted", { ...live, engineState: "interrupted" }, { statusLabel: { word: "interrupted" }, meetingOver: false }],
    [
      "captions finalizing while the engine stops",
      { ...live, engineState: "stopping", phase: "finalizing" },
      { statusLabel: { key: "capture.status.finalizing" }, isLiveOrFinalizing: true, meetingOver: false },
    ],
    [
      "captions ended while still live: over, still busy",
      { ...live, phase: "ended" },
      { meetingOver: true, inSession: true, busy: true, draining: true },
    ],
    [
      "disconnected with the rollup pending: over, draining",
      over,
      { meetingOver: true, inSession: false, draining: true, busy: true, statusLabel: { key: "capture.status.finalizing" }, stopLabel: null },
    ],
    ["rollup done, sync idle: not busy", { ...over, rollupDone: true }, { meetingOver: true, draining: false, busy: false, statusLabel: null }],
    ["rollup done, sync running: draining", { ...over, rollupDone: true, syncStatus: "syncing" }, { draining: true, busy: true }],
    [
      "60 s after the end nothing drains, whatever the sync does",
      { ...over, syncStatus: "syncing", finalizingWindowOver: true },
      { draining: false, busy: false, statusLabel: null },
    ],
    [
      "a start that failed before live is never over",
      { ...base, startedAt: START, streamId: "x", streamEnded: true },
      { meetingOver: false, draining: false, busy: false, streamEnabled: false },
    ],
    ["over without a start time is not over", { ...over, startedAt: null }, { meetingOver: false }],
    [
      "finalizing captions keep captions on after the engine stopped",
      { ...over, phase: "finalizing", rollupDone: true },
      { isLiveOrFinalizing: true, statusLabel: { key: "capture.status.finalizing" } },
    ],
  ])("%s", (_n, facts, want) => {
    expect(deriveSession({ ...base, ...facts })).toMatchObject(want);
  });

  it("folder name, recap and duration follow the times", () => {
    const d = deriveSession({ ...over, sessionName: "Weekly Sync", phase: "ended", endedAt: START + 61_600 });
    expect(d.folderName).toBe("weekly-sync_2026-03-02_090405");
    expect(d.recapShown).toBe(true);
    expect(d.durationSeconds).toBe(62);
    expect(deriveSession({ ...over, phase: "ended", recapClosed: true }).recapShown).toBe(false);
    expect(deriveSession({ ...over, endedAt: null }).durationSeconds).toBe(0);
    expect(deriveSession(base).folderName).toBeNull();
    expect(deriveSession({ ...base, phase: "ended" }).recapShown).toBe(false);
  });
});

describe("names", () => {
  it.each([
    ["  Q3 Planning: Budget & Hiring! ", "q3-planning-budget-hiring"],
    ["Möte på kontoret", "m-te-p-kontoret"],
    ["---", "zonte-broadcast"],
    ["", "zonte-broadcast"],
    ["会议", "zonte-broadcast"],
    ["a\\b/c..d", "a-b-c-d"],
  ])("slug(%j) = %s", (seed, want) => {
    expect(slug(seed)).toBe(want);
  });
  it("session name and folder name", () => {
    expect(sessionNameOf("  ")).toBe("capture");
    expect(sessionNameOf(" Standup ")).toBe("Standup");
    expect(meetingFolderName("capture", new Date(2026, 11, 31, 23, 59, 9))).toBe("capture_2026-12-31_235909");
  });
});

describe("texts and records", () => {
  it.each([
    [0, "0:00"],
    [59_999, "0:59"],
    [61_000, "1:01"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
    [36_061_000, "10:01:01"],
    [-5, "0:00"],
  ])("elapsed %d ms = %s", (ms, want) => {
    expect(elapsedText(ms)).toBe(want);
  });

  it.each([
    ["idle", null],
    ["off", null],
    ["syncing", "capture.footer.syncing"],
    ["synced", "capture.footer.synced"],
    ["partial", "capture.footer.syncPartial"],
    ["failed", "capture.footer.syncPartial"],
  ])("sync %s", (status, want) => {
    expect(syncTextKey(status)).toBe(want);
  });

  it.each([
    [null, null],
    ["stt_lost", "stt_lost"],
    ["max_duration", "other"],
    ["", "other"],
  ])("rollup reason %j -> %j", (endReason, reason) => {
    const c = {
      ...INITIAL_CAPTIONS,
      endReason,
      finalsCount: 7,
      translations: { en: "a", de: "b" },
      translationFrames: 9,
      summaries: [{ lang: "en", text: "s" }],
      sttDegradedEpisodes: 2,
      orphanInterimDrops: 3,
    };
    expect(rollupRecord(c, 12_400)).toEqual({
      reason,
      finals: 7,
      translationLangs: 2,
      translationFrames: 9,
      summaries: 1,
      sttDegradedEpisodes: 2,
      micMutedSeconds: 12,
      orphanInterimDrops: 3,
    });
  });

  it("muted seconds are rounded, in the rollup as in meeting.json", () => {
    const cases: [number, number][] = [[0, 0], [499, 0], [500, 1], [12_999, 13], [-5, 0]];
    for (const [ms, seconds] of cases) {
      expect(mutedSeconds(ms)).toBe(seconds);
      expect(rollupRecord(INITIAL_CAPTIONS, ms).micMutedSeconds).toBe(seconds);
    }
  });

  it("muted time counts the open stretch up to now", () => {
    expect(micMutedMs({ muted: false, closedMs: 4_000, since: null }, 10_000)).toBe(4_000);
    expect(micMutedMs({ muted: true, closedMs: 4_000, since: 7_000 }, 10_000)).toBe(7_000);
  });
});

describe("engine start request", () => {
  const choices = {
    baseUrl: "https://gw.example",
    token: "tok",
    sessionName: "Standup",
    yourLang: "no",
    theirLang: "en",
    translateTo: "de",
    deviceId: "mic-1",
  };
  it("online call: both languages, translation, two legs", () => {
    expect(buildStartRequest({ ...choices, online: true })).toEqual({
      baseUrl: "https://gw.example",
      customerToken: "tok",
      eventName: "Standup",
      sourceLang: "no",
      targetLanguages: ["de"],
      sourceLanguages: { you: "no", them: "en" },
      pipeline: "meeting",
      audioSource: { kind: "meeting", deviceId: "mic-1", includeMic: true },
      allowDual: true,
    });
  });
  it("in the room: no translation, no languages per leg, one leg", () => {
    const r = buildStartRequest({ ...choices, online: false });
    expect(r.targetLanguages).toEqual([]);
    expect(r.sourceLanguages).toBeUndefined();
    expect(r.allowDual).toBe(false);
    expect(buildStartRequest({ ...choices, online: true, translateTo: null }).targetLanguages).toEqual([]);
  });
});
