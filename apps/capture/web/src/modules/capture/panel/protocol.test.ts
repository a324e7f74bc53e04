import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  buildSnapshot,
  checkReport,
  checkWireImage,
  decodeBase64,
  encodeBase64,
  formatSize,
  MAX_IMAGE_BYTES,
  MAX_WIRE_CHARS,
  panelPhase,
  SnapshotSender,
  WireAssembler,
  wireParts,
  type PanelSnapshot,
  type SnapshotInputs,
} from "./protocol";
import { INITIAL_CAPTIONS } from "../engines/captions";

const inputs = (over: Partial<SnapshotInputs> = {}): SnapshotInputs => ({
  state: "live",
  hasBeenLive: true,
  captionsPhase: "live",
  legStatus: { you: true, them: null },
  degradedLegs: { you: false, them: false, unattributed: false },
  micMuted: false,
  dual: false,
  startedAt: Date.parse("2026-03-02T09:00:00Z"),
  typedName: "  ",
  sessionName: "Meeting 09.00",
  eventId: null,
  source: INITIAL_CAPTIONS.source,
  history: [],
  notes: [],
  visuals: [],
  assistEnabled: false,
  ...over,
});

describe("snapshot", () => {
  it.each([
    ["connecting", false, "live", "starting"],
    ["live", false, "live", "starting"],
    ["live", true, "live", "live"],
    ["reconnecting", true, "live", "reconnecting"],
    ["interrupted", true, "live", "interrupted"],
    ["disconnected", true, "finalizing", "finalizing"],
    ["disconnected", true, "ended", "ended"],
    ["disconnected", false, "live", "idle"],
  ] as const)("state %s, been live %s, captions %s → %s", (state, live, captions, phase) => {
    expect(panelPhase(state, live, captions)).toBe(phase);
  });

  it("is bounded, named, and carries the current caption only while it is not final", () => {
    const history = Array.from({ length: 75 }, (_, i) => ({ kind: "source" as const, text: `l${i}`, ts: i, speaker: "them" as const }));
    const notes = Array.from({ length: 130 }, (_, i) => ({ id: `id-${i}`, at: Date.parse("2026-03-02T09:00:00Z") + i, text: `n${i}` }));
    const visuals = Array.from({ length: 4 }, (_, i) => ({ id: `v${i}`, file: `photo_0${i}.png`, at: "x", source: "paste", status: "described" }));
    const s = buildSnapshot("o", inputs({ history, notes, visuals, source: { text: " hei ", isFinal: false, speaker: "you" } }));
    expect(s.tail).toHaveLength(60);
    expect(s.tail[0]).toEqual({ kind: "source", text: "l15", ts: 15, speaker: "them" });
    expect(s.notes.map((n) => n.text)).toEqual(notes.slice(30).map((n) => n.text));
    // The panel keys notes by the block's own id, not by where the block stands.
    expect(s.notes.map((n) => n.id)).toEqual(notes.slice(30).map((n) => n.id));
    expect(s.visuals.map((v) => v.id)).toEqual(["v1", "v2", "v3"]);
    expect(s.visualsTotal).toBe(4);
    expect(s.name).toBe("Meeting 09.00");
    expect(s.interim).toEqual({ text: " hei ", speaker: "you" });
    expect(s.startedAt).toBe("2026-03-02T09:00:00.000Z");
    expect(Object.keys(s).slice(0, 3)).toEqual(["v", "origin", "phase"]);
    expect(buildSnapshot("o", inputs({ source: { text: "done", isFinal: true } })).interim).toBeNull();
    expect(buildSnapshot("o", inputs({ source: { text: "  ", isFinal: false } })).interim).toBeNull();
    expect(buildSnapshot("o", inputs({ typedName: " Board " })).name).toBe("Board");
  });

  it("opens images only while running after having been live and before the captions ended", () => {
    expect(buildSnapshot("o", inputs()).imagesOpen).toBe(true);
    expect(buildSnapshot("o", inputs({ hasBeenLive: false })).imagesOpen).toBe(false);
    expect(buildSnapshot("o", inputs({ captionsPhase: "ended" })).imagesOpen).toBe(false);
    expect(buildSnapshot("o", inputs({ state: "disconnected" })).imagesOpen).toBe(false);
  });
});

describe("snapshot sender", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends the last of a burst once after 250 ms, then a heartbeat every 5 s, and nothing after the end", () => {
    const sent: PanelSnapshot[] = [];
    const sender = new SnapshotSender((s) => sent.push(s));
    for (let i = 0; i < 20; i++) {
      sender.offer(buildSnapshot("o", inputs({ typedName: `n${i}` })));
      vi.advanceTimersByTime(5);
    }
    vi.advanceTimersByTime(149);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent.map((s) => [s.name, s.seq])).toEqual([["n19", 1]]);
    vi.advanceTimersByTime(4_999);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent.map((s) => [s.name, s.seq])).toEqual([["n19", 1], ["n19", 2]]);
    sender.offer(buildSnapshot("o", inputs({ typedName: "later" })));
    sender.flush();
    expect(sent.at(-1)).toMatchObject({ name: "later", seq: 3 });
    // The flush cancelled the throttle wait: nothing more until the heartbeat.
    vi.advanceTimersByTime(4_999);
    expect(sent).toHaveLength(3);
    sender.end();
    vi.advanceTimersByTime(60_000);
    sender.offer(buildSnapshot("o", inputs()));
    sender.flush();
    expect(sent).toHaveLength(3);
  });

  it("flush without any snapshot sends nothing", () => {
    const sent: PanelSnapshot[] = [];
    new SnapshotSender((s) => sent.push(s)).flush();
    vi.advanceTimersByTime(10_000);
    expect(sent).toHaveLength(0);
  });
});

describe("image wire form", () => {
  it("round-trips bytes of every length across slice borders", async () => {
    for (const n of [0, 1, 2, 3, 32_767, 32_768, 32_769, 100_001]) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 255);
      const text = await encodeBase64(bytes, 2);
      expect(text).toBe(Buffer.from(bytes).toString("base64"));
      expect(Buffer.from((await decodeBase64(text))!).equals(Buffer.from(bytes))).toBe(true);
    }
  });

  const good = { v: 1, id: "a", mime: "image/png", source: "paste", size: 3, data: "AQID" };
  it.each([
    ["not an object", "x", { reason: "shape" }],
    ["wrong version", { ...good, v: 2 }, { reason: "shape", id: "a" }],
    ["unknown source", { ...good, source: "camera" }, { reason: "shape", id: "a" }],
    ["size without data", { ...good, data: undefined }, { reason: "shape", id: "a", size: 3 }],
    ["size over 64 MiB", { ...good, size: MAX_IMAGE_BYTES + 1 }, { reason: "too_large", id: "a", wire: 4 }],
    ["text over the limit", { ...good, data: "A".repeat(MAX_WIRE_CHARS + 4) }, { reason: "too_large" }],
    ["not base64", { ...good, data: "AQ!D" }, { reason: "corrupt" }],
    ["size differs", { ...good, size: 4 }, { reason: "corrupt" }],
  ])("refuses %s", async (_, payload, expected) => {
    expect(await checkWireImage(payload)).toMatchObject({ ok: false, ...expected });
  });

  it("accepts a well-formed image with its decoded bytes", async () => {
    const r = await checkWireImage(good);
    expect(r).toMatchObject({ ok: true, id: "a", mime: "image/png", source: "paste", wire: 4 });
    expect(r.ok && Array.from(r.bytes)).toEqual([1, 2, 3]);
  });
});

describe("image slices", () => {
  const image = { v: 1 as const, id: "i", mime: "image/png", source: "file" as const, size: 9, data: "AQIDBAUGBwgJ" };

  it("cut and put back together, interleaved with another image, give the same image", async () => {
    const a = new WireAssembler();
    const one = wireParts(image, 5);
    const two = wireParts({ ...image, id: "j" }, 4);
    expect(one.map((p) => [p.data, p.part, p.parts])).toEqual([["AQIDB", 0, 3], ["AUGBw", 1, 3], ["gJ", 2, 3]]);
    const out = [one[0], two[0], one[1], two[1], two[2], one[2]].map((p) => a.add(p)).filter((x) => x !== null);
    expect(out).toEqual([{ ...image, id: "j" }, image]);
    expect(await checkWireImage(out[1])).toMatchObject({ ok: true, id: "i", wire: 12 });
    // A whole image without slice numbers passes through.
    expect(a.add(image)).toBe(image);
  });

  it("answers once for a broken sequence and ignores the rest of it", async () => {
    const a = new WireAssembler();
    const [p0, p1, p2] = wireParts(image, 5);
    expect(a.add(p0)).toBeNull();
    const broken = a.add(p2);
    expect(await checkWireImage(broken)).toMatchObject({ ok: false, reason: "shape", id: "i" });
    expect(a.add(p1)).toBeNull();
    expect(a.add(p2)).toBeNull();
    // A slice of an image never begun is ignored; the same id may start again.
    expect(a.add(p1)).toBeNull();
    expect([p0, p1, p2].map((p) => a.add(p)).at(-1)).toEqual(image);
  });
});

describe("reports and sizes", () => {
  it("keeps a well-formed report, cuts its error text, and drops anything else", () => {
    const r = { id: "a", size: 1, wire: 4, encodeMs: 0, emitMs: 1, outcome: "emit_failed", error: "e".repeat(300), extra: 1 };
    expect(checkReport(r)).toEqual({ ...r, error: "e".repeat(200), extra: undefined });
    expect(checkReport({ ...r, outcome: "lost" })).toBeNull();
    expect(checkReport({ ...r, size: "1" })).toBeNull();
    expect(checkReport({ ...r, roundTripMs: 12, error: 5 })).toEqual({ ...r, roundTripMs: 12, error: undefined, extra: undefined });
  });

  it.each([
    [70_000_000, "70.0 MB"],
    [MAX_IMAGE_BYTES, "67.1 MB"],
    [1_000_000, "1.0 MB"],
    [999_999, "1000 KB"],
    [1_499, "1 KB"],
    [999, "999 B"],
  ])("%d bytes read %s", (n, text) => expect(formatSize(n)).toBe(text));
});
