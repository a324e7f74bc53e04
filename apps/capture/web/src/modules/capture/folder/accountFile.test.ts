import { describe, expect, it } from "vitest";
import { accountFileText, allOnDisk, alreadySaved, confirmSavedMeeting, type ConfirmDeps } from "./accountFile";

type Answer = { status: number; deleted?: number; retryAfter?: number } | "throw";

/** A folder in memory and a scripted server; sleeps only count. */
function run(answers: Answer[], over: Partial<ConfirmDeps> & { files?: Record<string, string> } = {}) {
  const files = new Map(Object.entries(over.files ?? { "F/transcript.txt": "[09:00:00] YOU: Hello there\n" }));
  const traces: Record<string, unknown>[] = [];
  const sleeps: number[] = [];
  let posts = 0;
  const deps: ConfirmDeps = {
    folder: "F",
    eventId: "ev-1",
    server: "https://relay.test/",
    key: "k",
    incomplete: false,
    finals: () => [" Hello there ", ""],
    readText: async (p) => {
      const t = files.get(p);
      if (t === undefined) throw new Error("missing");
      return t;
    },
    writeText: async (p, t) => void files.set(p, t),
    confirm: async () => {
      const a = answers[Math.min(posts++, answers.length - 1)];
      if (a === "throw") throw new Error("no answer");
      return a;
    },
    sleep: async (ms) => void sleeps.push(ms),
    now: () => new Date("2025-02-03T08:05:03.120Z"),
    trace: (d) => void traces.push(d),
    ...over,
  };
  return confirmSavedMeeting(deps).then(() => ({ traces, sleeps, posts, files }));
}

describe("zonte-account.json", () => {
  it("is compact JSON, savedAt added on confirmation", () => {
    expect(accountFileText("ev-1")).toBe('{"zonteAccount":true,"eventId":"ev-1"}');
    expect(accountFileText("ev-1", "2025-02-03T08:05:03.120Z")).toBe('{"zonteAccount":true,"eventId":"ev-1","savedAt":"2025-02-03T08:05:03.120Z"}');
    expect([accountFileText("e", "x"), accountFileText("e"), "{", '{"savedAt":3}', "null"].map(alreadySaved)).toEqual([true, false, false, false, false]);
    expect(allOnDisk(["a ", " ", "b"], "x a y b")).toBe(true);
    expect(allOnDisk(["a", "c"], "a b")).toBe(false);
  });
});

describe("the saved confirmation", () => {
  it.each<[string, Answer[], Record<string, unknown>, number, number[]]>([
    ["200 with deleted", [{ status: 200, deleted: 3 }], { at: "ok", deleted: 3 }, 1, []],
    ["409 twice, then 200", [{ status: 409 }, { status: 409, retryAfter: 30 }, { status: 200 }], { at: "ok" }, 3, [2000, 10000]],
    ["409 fifteen times", [{ status: 409 }], { at: "gave_up", status: 409 }, 15, Array(14).fill(2000)],
    ["no answer ten times", ["throw"], { at: "gave_up", status: 0 }, 10, Array(9).fill(1000)],
    ["503 with Retry-After 0", [{ status: 503, retryAfter: 0 }], { at: "gave_up", status: 503 }, 10, Array(9).fill(0)],
    ["403", [{ status: 403 }], { at: "refused", status: 403 }, 1, []],
  ])("%s", async (_, answers, trace, posts, sleeps) => {
    const r = await run(answers);
    expect(r.traces).toEqual([trace]);
    expect(r.posts).toBe(posts);
    expect(r.sleeps).toEqual(sleeps);
    expect(r.files.get("F/zonte-account.json")).toBe(trace.at === "ok" ? accountFileText("ev-1", "2025-02-03T08:05:03.120Z") : undefined);
  });

  it("stops before any request when saved before, incomplete, without key, or the captions never reach the disk", async () => {
    const saved = await run([{ status: 200 }], { files: { "F/zonte-account.json": accountFileText("ev-1", "x"), "F/transcript.txt": "Hello there" } });
    expect([saved.traces, saved.posts]).toEqual([[], 0]);
    const incomplete = await run([{ status: 200 }], { incomplete: true });
    expect([incomplete.traces, incomplete.posts]).toEqual([[{ at: "incomplete" }], 0]);
    const noKey = await run([{ status: 200 }], { key: null });
    expect([noKey.traces, noKey.posts]).toEqual([[{ at: "no_key" }], 0]);
    const missing = await run([{ status: 200 }], { files: {} });
    expect([missing.traces, missing.posts, missing.sleeps]).toEqual([[{ at: "not_on_disk" }], 0, Array(19).fill(500)]);
  });

  it("waits for the transcript to catch up with the last caption", async () => {
    let reads = 0;
    const r = await run([{ status: 200 }], {
      readText: async (p) => {
        if (p.endsWith("zonte-account.json")) return accountFileText("ev-1");
        return ++reads < 3 ? "" : "[09:00:00] YOU: Hello there\n";
      },
    });
    expect(r.traces).toEqual([{ at: "ok" }]);
    expect(r.sleeps).toEqual([500, 500]);
  });
});
