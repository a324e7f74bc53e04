import { describe, expect, it } from "vitest";
import { INITIAL_RELAY, relayTransition, retryDelay, type RelayEvent, type RelayState } from "./relayMachine";
import { themRetryDelay, underTraceLimit } from "./relayTransport";
import { captionRetryDelay } from "./captionStream";

const run = (events: RelayEvent[], from: RelayState = INITIAL_RELAY) => {
  let state = from;
  const log: { state: RelayState; effects: string[] }[] = [];
  for (const e of events) {
    const r = relayTransition(state, e);
    state = r.state;
    log.push({ state, effects: r.effects.map((x) => ("ms" in x ? `${x.type}:${x.ms}` : x.type)) });
  }
  return log;
};

const unclean: RelayEvent = { type: "close", clean: false };
const clean: RelayEvent = { type: "close", clean: true };
const live: RelayState = { phase: "live", attempt: 0, hasBeenLive: true };
const connecting: RelayState = { phase: "connecting", attempt: 0, hasBeenLive: false };

describe("relay lifecycle", () => {
  it("a lost socket after live reconnects at once, then after 500, 1000, 2000, 4000 ms, then rests interrupted", () => {
    const log = run([unclean, { type: "retryTimer" }, unclean, unclean, unclean, unclean, unclean, { type: "retryTimer" }], live);
    expect(log.map((l) => [l.state.phase, l.state.attempt, l.effects.find((e) => e.startsWith("scheduleRetry")) ?? null])).toEqual([
      ["reconnecting", 0, "scheduleRetry:0"],
      ["reconnecting", 0, null],
      ["reconnecting", 1, "scheduleRetry:500"],
      ["reconnecting", 2, "scheduleRetry:1000"],
      ["reconnecting", 3, "scheduleRetry:2000"],
      ["reconnecting", 4, "scheduleRetry:4000"],
      ["interrupted", 5, null],
      ["interrupted", 5, null],
    ]);
    expect(log[1].effects).toEqual(["connectTransport"]);
    // Interrupted releases the sound but keeps the event (its captions may still end it).
    expect(log[6].effects).toEqual(["clearStartWatchdog", "disposeTransport", "disposeAudio"]);
    expect(log[7].effects).toEqual([]);
  });

  it("a ready between failures starts the count again", () => {
    const log = run([unclean, unclean, unclean, { type: "ready" }, unclean], live);
    expect(log.map((l) => [l.state.phase, l.state.attempt])).toEqual([
      ["reconnecting", 0],
      ["reconnecting", 1],
      ["reconnecting", 2],
      ["live", 0],
      ["reconnecting", 0],
    ]);
  });

  it.each<[string, RelayState, RelayEvent, string, string[]]>([
    ["start arms the watchdog", INITIAL_RELAY, { type: "userStart" }, "connecting", ["armStartWatchdog:45000"]],
    ["transport ready connects while connecting", connecting, { type: "transportReady" }, "connecting", ["connectTransport"]],
    ["transport ready after a stop does nothing", INITIAL_RELAY, { type: "transportReady" }, "disconnected", []],
    ["ready goes live", connecting, { type: "ready" }, "live", ["clearStartWatchdog"]],
    ["time-out tears everything down", connecting, { type: "startTimeout" }, "disconnected",
      ["reportStartTimeout", "disposeTransport", "disposeAudio", "endEvent"]],
    ["time-out once live changes nothing", live, { type: "startTimeout" }, "live", []],
    ["stop tears everything down", live, { type: "userStop" }, "disconnected",
      ["clearStartWatchdog", "disposeTransport", "disposeAudio", "endEvent"]],
    ["unclean close before ready fails the start visibly", connecting, unclean, "disconnected",
      ["clearStartWatchdog", "disposeTransport", "disposeAudio", "endEvent", "reportClosedBeforeReady"]],
    ["clean close before ready fails the start visibly", connecting, clean, "disconnected",
      ["clearStartWatchdog", "disposeTransport", "disposeAudio", "endEvent", "reportClosedBeforeReady"]],
    ["clean close while live releases the sound and ends the event", live, clean, "disconnected",
      ["clearStartWatchdog", "disposeTransport", "disposeAudio", "endEvent"]],
    ["clean close while reconnecting does the same", { phase: "reconnecting", attempt: 2, hasBeenLive: true }, clean, "disconnected",
      ["clearStartWatchdog", "disposeTransport", "disposeAudio", "endEvent"]],
    ["a retry timer outside reconnecting does nothing", live, { type: "retryTimer" }, "live", []],
  ])("%s", (_, from, event, phase, effects) => {
    const [r] = run([event], from);
    expect(r.state.phase).toBe(phase);
    expect(r.effects).toEqual(effects);
  });

  it("delays and the trace limit", () => {
    expect([-1, 0, 1, 2, 3, 4].map(retryDelay)).toEqual([0, 0, 500, 1000, 2000, 4000]);
    // The them socket: 1.5 s doubling, at most 30 s.
    expect([1, 2, 3, 4, 5, 6, 20].map(themRetryDelay)).toEqual([1500, 3000, 6000, 12000, 24000, 30000, 30000]);
    // The caption stream: 1 s doubling, at most 15 s.
    expect([0, 1, 2, 3, 4, 5].map(captionRetryDelay)).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
    expect([0, 5, 6, 49, 50, 51, 100].map(underTraceLimit)).toEqual([true, true, false, false, true, false, true]);
  });
});
