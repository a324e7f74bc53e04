import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PictureQueue, picturePath, previewSize, type PreviewBytes } from "./pictures";

type Deferred<T> = { promise: Promise<T>; resolve(v: T): void; reject(e: unknown): void };
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

/** A queue whose reads and shrinks the test settles by hand. */
function harness() {
  const reads: { name: string; d: Deferred<Uint8Array> }[] = [];
  const shrinks: { name: string; signal: AbortSignal; d: Deferred<Blob | Uint8Array> }[] = [];
  const warnings: string[] = [];
  const delivered: [string, PreviewBytes][] = [];
  const queue = new PictureQueue({
    read: (_id, name) => {
      const d = deferred<Uint8Array>();
      reads.push({ name, d });
      return d.promise;
    },
    shrink: (_bytes, name, signal) => {
      const d = deferred<Blob | Uint8Array>();
      shrinks.push({ name, signal, d });
      return d.promise;
    },
    limitMs: 10_000,
    warn: (t) => warnings.push(t),
  });
  const ask = (name: string, id = "m1") => queue.request(id, name, (b) => delivered.push([name, b]));
  return { queue, reads, shrinks, warnings, delivered, ask };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const bytes = (n: number) => new Uint8Array([n]);

describe("picture queue", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("works on one picture at a time, first in first out, and delivers the shrunk picture", async () => {
    const h = harness();
    h.ask("photo_01.jpg");
    h.ask("photo_02.png");
    h.ask("photo_03.jpg");
    await flush();
    expect(h.reads.map((r) => r.name)).toEqual(["photo_01.jpg"]);
    h.reads[0].d.resolve(bytes(1));
    await flush();
    expect(h.reads).toHaveLength(1); // still shrinking the first
    const small = new Blob(["thumb"]);
    h.shrinks[0].d.resolve(small);
    await flush();
    expect(h.delivered).toEqual([["photo_01.jpg", small]]);
    expect(h.reads.map((r) => r.name)).toEqual(["photo_01.jpg", "photo_02.png"]);
    // A read failure: missing, logged, and the queue goes on.
    h.reads[1].d.reject("failed to open file");
    await flush();
    expect(h.delivered[1]).toEqual(["photo_02.png", null]);
    expect(h.warnings).toEqual(["meetings: picture read failed"]);
    expect(h.shrinks).toHaveLength(1);
    // A picture that cannot be decoded is used as read.
    h.reads[2].d.resolve(bytes(3));
    await flush();
    h.shrinks[1].d.reject(new Error("decode"));
    await flush();
    expect(h.delivered[2]).toEqual(["photo_03.jpg", bytes(3)]);
    expect(h.queue.pending).toBe(0);
  });

  it("reads nothing for a name or meeting id it may not read, and counts those as missing", async () => {
    const h = harness();
    const cases: [string, string][] = [
      ["m1", "photo_01.gif"],
      ["m1", "photo_01.jpeg"],
      ["m1", "photo_.jpg"],
      ["m1", "../photo_01.jpg"],
      ["a\\b", "photo_01.jpg"],
      ["a/b", "photo_01.jpg"],
      ["..", "photo_01.jpg"],
      ["", "photo_01.jpg"],
    ];
    for (const [id, name] of cases) h.ask(name, id);
    await flush();
    expect(h.reads).toEqual([]);
    expect(h.delivered.map(([, b]) => b)).toEqual(cases.map(() => null));
    expect(picturePath("m1", "photo_100.png")).toBe("Zonte/events/m1/photo_100.png");
  });

  it("moves on after the time limit: a slow shrink gives the bytes as read at once", async () => {
    const h = harness();
    h.ask("photo_01.jpg");
    h.ask("photo_02.jpg");
    await flush();
    h.reads[0].d.resolve(bytes(1));
    await flush();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(h.delivered).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.shrinks[0].signal.aborted).toBe(true);
    expect(h.delivered).toEqual([["photo_01.jpg", bytes(1)]]);
    expect(h.reads.map((r) => r.name)).toEqual(["photo_01.jpg", "photo_02.jpg"]);
    // The stopped shrink answering late changes nothing.
    h.shrinks[0].d.resolve(new Blob(["late"]));
    await flush();
    expect(h.delivered).toHaveLength(1);
  });

  it("moves on after the time limit: a slow read gives its bytes when it ends, or missing", async () => {
    const h = harness();
    h.ask("photo_01.jpg");
    h.ask("photo_02.jpg");
    h.ask("photo_03.jpg");
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.reads.map((r) => r.name)).toEqual(["photo_01.jpg", "photo_02.jpg"]);
    expect(h.delivered).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.reads).toHaveLength(3);
    h.reads[0].d.resolve(bytes(1));
    h.reads[1].d.reject("gone");
    await flush();
    expect(h.delivered).toEqual([
      ["photo_01.jpg", bytes(1)],
      ["photo_02.jpg", null],
    ]);
    expect(h.shrinks).toEqual([]); // pictures out of time are never shrunk
  });

  it("a withdrawn request is never read or delivered; withdrawing the running one moves on", async () => {
    const h = harness();
    const first = h.ask("photo_01.jpg");
    const second = h.ask("photo_02.jpg");
    h.ask("photo_03.jpg");
    await flush();
    second();
    first();
    await flush();
    expect(h.reads.map((r) => r.name)).toEqual(["photo_01.jpg", "photo_03.jpg"]);
    h.reads[0].d.resolve(bytes(1)); // the withdrawn read ending late delivers nothing
    h.reads[1].d.resolve(bytes(3));
    await flush();
    expect(h.shrinks.map((s) => s.name)).toEqual(["photo_03.jpg"]);
    h.shrinks[0].d.resolve(bytes(3));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.delivered.map(([n]) => n)).toEqual(["photo_03.jpg"]);
  });
});

describe("preview size", () => {
  it.each([
    [672, 448, { width: 336, height: 224 }],
    [1000, 224, { width: 336, height: 75 }],
    [100, 50, { width: 100, height: 50 }],
    [336, 224, { width: 336, height: 224 }],
    [100_000, 10, { width: 336, height: 1 }],
    [10, 100_000, { width: 1, height: 224 }],
    [0, 10, undefined],
    [Number.NaN, 10, undefined],
  ])("%s × %s fits as %o", (w, h, want) => {
    expect(previewSize(w, h)).toEqual(want);
  });
});
