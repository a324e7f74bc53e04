import { afterEach, describe, expect, it, vi } from "vitest";
import { createDiagnosticsBus, settleWithin } from "./diagnostics";
import { createMeetingBus, type CurrentMeeting } from "./meetingBus";

const quietLog = () => ({ error: vi.fn() });

describe("diagnostics bus", () => {
  afterEach(() => vi.useRealTimers());

  it("calls handlers in order, skips one that throws, and logs failures", async () => {
    const log = quietLog();
    const bus = createDiagnosticsBus(log);
    const seen: string[] = [];
    bus.onDiagnostic((r) => void seen.push("a:" + r.type));
    bus.onDiagnostic(() => {
      throw new Error("boom");
    });
    const off = bus.onDiagnostic((r) => void seen.push("c:" + r.type));
    await bus.report({ type: "set_busy_failed", data: { error: "x" } });
    off();
    await bus.report({ type: "quit_app" });
    expect(seen).toEqual(["a:set_busy_failed", "c:set_busy_failed", "a:quit_app"]);
    expect(log.error).toHaveBeenCalledWith("[shell] set_busy_failed", { error: "x" });
    expect(log.error).toHaveBeenCalledWith("[shell] diagnostic handler threw", expect.any(Error));
    expect(log.error).toHaveBeenCalledTimes(3);
  });

  it("settles after every handler's result, rejected ones included", async () => {
    const bus = createDiagnosticsBus(quietLog());
    let release!: () => void;
    bus.onDiagnostic(() => new Promise<void>((r) => (release = r)));
    bus.onDiagnostic(() => Promise.reject(new Error("no")));
    let settled = false;
    const p = bus.report({ type: "quit_app" }).then(() => (settled = true));
    await Promise.resolve();
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await p;
    expect(settled).toBe(true);
  });

  it("a handler that never settles holds report open, but the quit wait ends at its limit", async () => {
    vi.useFakeTimers();
    const bus = createDiagnosticsBus(quietLog());
    bus.onDiagnostic(() => new Promise(() => undefined));
    let reported = false;
    void bus.report({ type: "quit_app" }).then(() => (reported = true));
    let waited = false;
    void settleWithin(bus.report({ type: "quit_app" }), 500).then(() => (waited = true));
    await vi.advanceTimersByTimeAsync(499);
    expect(waited).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(waited).toBe(true);
    expect(reported).toBe(false);
  });
});

describe("meeting bus", () => {
  const m: CurrentMeeting = { eventId: "e1", folderName: "a_2026-01-01_100000", startedAt: "2026-01-01T10:00:00Z", assistEnabled: false };

  it("notifies only on a real change, and keeps going past a throwing handler", () => {
    const log = quietLog();
    const bus = createMeetingBus(log);
    const got: (CurrentMeeting | undefined)[] = [];
    bus.subscribeCurrent(() => {
      throw new Error("bad");
    });
    bus.subscribeCurrent((v) => got.push(v));
    bus.setCurrent(undefined);
    bus.setCurrent(m);
    bus.setCurrent({ ...m });
    bus.setCurrent({ ...m, assistEnabled: true });
    bus.setCurrent(undefined);
    expect(got).toEqual([m, { ...m, assistEnabled: true }, undefined]);
    expect(bus.getCurrent()).toBeUndefined();
    expect(log.error).toHaveBeenCalledWith("[shell] meeting current handler threw", expect.any(Error));
  });

  it("passes frames to every subscriber and logs a throwing one as a frame handler", () => {
    const log = quietLog();
    const bus = createMeetingBus(log);
    const frames: unknown[] = [];
    bus.subscribe(() => {
      throw new Error("bad");
    });
    const off = bus.subscribe((f) => frames.push(f));
    bus.publish(1);
    off();
    bus.publish(2);
    expect(frames).toEqual([1]);
    expect(log.error).toHaveBeenCalledWith("[shell] meeting frame handler threw", expect.any(Error));
  });

  it("hands folders to the one registered syncer; an old unregister leaves a newer one", () => {
    const bus = createMeetingBus(quietLog());
    const a = vi.fn();
    const b = vi.fn();
    const offA = bus.registerSyncer(a);
    bus.registerSyncer(b);
    offA();
    bus.syncFolder("f1");
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith("f1");
  });
});
