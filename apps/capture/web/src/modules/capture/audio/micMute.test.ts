import { describe, expect, it } from "vitest";
import { trackMicMute } from "./micMute";
import type { MicMute } from "../engines/engine";

/** A microphone track as the page sees it: mute/unmute events and a muted flag. */
class FakeTrack extends EventTarget {
  readyState = "live";
  constructor(public muted: boolean) {
    super();
  }
  set(muted: boolean) {
    this.muted = muted;
    this.dispatchEvent(new Event(muted ? "mute" : "unmute"));
  }
}

function watch(tracks: FakeTrack[]) {
  let now = 1000;
  const states: MicMute[] = [];
  const trace: [string, Record<string, unknown>][] = [];
  const stream = { getAudioTracks: () => tracks } as unknown as MediaStream;
  const stop = trackMicMute(stream, (t, d) => trace.push([t, d]), (m) => states.push(m), () => now);
  return { states, trace, stop, tick: (ms: number) => (now += ms), last: () => states[states.length - 1] };
}

describe("microphone-muted accounting", () => {
  it("sums closed muted spans, opens a span once for two muted tracks, and closes the open span at stop", () => {
    const a = new FakeTrack(false);
    const b = new FakeTrack(false);
    const w = watch([a, b]);
    a.set(true);
    w.tick(500);
    b.set(true); // already muted: the span stays the one opened by a
    w.tick(1500);
    a.set(false);
    expect(w.last()).toEqual({ muted: false, closedMs: 2000, since: null });
    w.tick(1000);
    a.set(true);
    w.tick(250);
    w.stop();
    expect(w.last()).toEqual({ muted: false, closedMs: 2250, since: null });
    // Stopped: the handlers are gone.
    const count = w.states.length;
    a.set(false);
    expect(w.states.length).toBe(count);
    expect(w.trace.map(([t, d]) => [t, d.at])).toEqual([
      ["mic_track", "mute"],
      ["mic_track", "mute"],
      ["mic_track", "unmute"],
      ["mic_track", "mute"],
    ]);
  });

  it("counts a track muted at the start from the start and says so", () => {
    const w = watch([new FakeTrack(true)]);
    expect(w.trace).toEqual([["mic_track", { at: "mute", readyState: "live", initial: true }]]);
    expect(w.last()).toEqual({ muted: true, closedMs: 0, since: 1000 });
    w.tick(3000);
    w.stop();
    expect(w.last()).toEqual({ muted: false, closedMs: 3000, since: null });
  });
});
