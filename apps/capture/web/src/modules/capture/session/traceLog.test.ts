import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appTraceName, isGeneralTrace, openTrace, traceLine, type TraceIo } from "./traceLog";

function memoryIo(failFolder = false, failAppend: (line: string) => boolean = () => false) {
  const files = new Map<string, string>();
  const io: TraceIo = {
    makeFolder: async () => {
      if (failFolder) throw new Error("permission denied");
    },
    appendText: async (path, text) => {
      if (failFolder || failAppend(text)) throw new Error("write failed");
      files.set(path, (files.get(path) ?? "") + text);
    },
  };
  return { io, files, lines: (p: string) => (files.get(p) ?? "").split("\n").filter(Boolean).map((l) => JSON.parse(l)) };
}

const T0 = Date.UTC(2025, 1, 3, 8, 5, 3, 120);

describe("trace files", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("names and lines", () => {
    expect(appTraceName(new Date(2025, 1, 3, 23, 59))).toBe("app_2025-02-03");
    expect(traceLine(T0, "trace_closed")).toBe('{"t":"2025-02-03T08:05:03.120Z","type":"trace_closed"}\n');
    expect(traceLine(T0, "save", { what: "notes" })).toBe('{"t":"2025-02-03T08:05:03.120Z","type":"save","data":{"what":"notes"}}\n');
    expect(["shell_quit_app", "storage_sync", "camera"].every(isGeneralTrace)).toBe(true);
    expect(["save", "relay_state", "session", "visual"].some(isGeneralTrace)).toBe(false);
  });

  it("a 150 s meeting: session_start, heartbeats at 60 s and 120 s, none after stopHeartbeat, then trace_closed", async () => {
    let now = T0;
    const m = memoryIo();
    const trace = openTrace("weekly-sync_2025-02-03_090503", () => now, 60_000, m.io);
    void trace.log("relay_state", { state: "live" });
    for (let s = 0; s < 150; s++) {
      now += 1000;
      await vi.advanceTimersByTimeAsync(1000);
    }
    trace.stopHeartbeat();
    now += 60_000;
    await vi.advanceTimersByTimeAsync(60_000);
    await trace.close();
    const lines = m.lines("Zonte/logs/weekly-sync_2025-02-03_090503.jsonl");
    expect(lines.map((l) => [l.type, l.data])).toEqual([
      ["session_start", { sessionName: "weekly-sync_2025-02-03_090503" }],
      ["relay_state", { state: "live" }],
      ["heartbeat", { upSeconds: 60 }],
      ["heartbeat", { upSeconds: 120 }],
      ["trace_closed", undefined],
    ]);
    const times = lines.map((l) => Date.parse(l.t));
    expect(times).toEqual([...times].sort((a, b) => a - b));
  });

  it("counts lines it could not write; the heartbeat and the closing line report them", async () => {
    let now = T0;
    const m = memoryIo(false, (line) => line.includes('"lost"'));
    const trace = openTrace("t", () => now, 60_000, m.io);
    await trace.log("lost");
    await expect(trace.log("kept")).resolves.toBeUndefined();
    now += 60_000;
    await vi.advanceTimersByTimeAsync(60_000);
    await trace.close();
    expect(m.lines("Zonte/logs/t.jsonl").map((l) => [l.type, l.data])).toEqual([
      ["session_start", { sessionName: "t" }],
      ["kept", undefined],
      ["heartbeat", { upSeconds: 60, droppedLines: 1 }],
      ["trace_closed", { droppedLines: 1 }],
    ]);
  });

  it("a logs folder that cannot be made: nothing thrown, the closing line counts it", async () => {
    const broken = memoryIo(true);
    const trace = openTrace("t", () => T0, 60_000, broken.io);
    await expect(trace.log("x")).resolves.toBeUndefined();
    await expect(trace.close()).resolves.toBeUndefined();
    expect(broken.files.size).toBe(0);
    // Folder refused but the file still reachable (it was made earlier): the count shows.
    const m = memoryIo();
    m.io.makeFolder = async () => {
      throw new Error("permission denied");
    };
    await openTrace("u", () => T0, 60_000, m.io).close();
    expect(m.lines("Zonte/logs/u.jsonl").at(-1).data).toEqual({ droppedLines: 1 });
  });
});
