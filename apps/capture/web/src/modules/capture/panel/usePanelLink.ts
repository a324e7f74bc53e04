// The panel page's link to the main page: the latest snapshot, staleness, the elapsed time, and
// the requests and images the panel sends back.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { emit, emitTo, listenWhileMounted } from "../../../platform/bridge";
import {
  ACK_WAIT_MS,
  encodeBase64,
  ERROR_TEXT_MAX,
  EV_CAMERA,
  EV_KEYBOARD,
  EV_MOVE_DISPLAY,
  EV_NOTE,
  EV_OPEN_IMAGES,
  EV_READY,
  EV_SCREENSHOT,
  EV_SHOW_MAIN,
  EV_SNAPSHOT,
  EV_STOP,
  EV_VISUAL,
  EV_VISUAL_ACK,
  EV_VISUAL_REPORT,
  isPanelSnapshot,
  LATE_KEPT,
  MAIN_LABEL,
  MAX_IMAGE_BYTES,
  STALE_AFTER_MS,
  type ImageSource,
  type PanelSnapshot,
  type VisualReport,
  type WireImage,
  wireParts,
} from "./protocol";

export type SendResult = "ok" | "refused" | "tooLarge" | "emitFailed" | "noAck";

export interface PanelLink {
  snapshot: PanelSnapshot | null;
  stale: boolean;
  elapsed: number;
  sendStop(): void;
  sendNote(text: string): void;
  sendCamera(): void;
  sendScreenshot(): void;
  sendOpenImages(): void;
  sendImage(bytes: Uint8Array, mime: string, source: ImageSource): Promise<SendResult>;
  showMain(): void;
  moveDisplay(): void;
  takeKeyboard(): void;
}

const ignore = () => undefined;
const toMain = (event: string, payload?: unknown) => void emitTo(MAIN_LABEL, event, payload).catch(ignore);
const toAll = (event: string) => void emit(event).catch(ignore);

export function elapsedSeconds(startedAt: string | null, now: number): number {
  if (startedAt === null) return 0;
  const t = Date.parse(startedAt);
  if (Number.isNaN(t)) return 0;
  return Math.max(0, Math.floor((now - t) / 1000));
}

interface Waiting {
  sentAt: number;
  settle(ok: boolean, at: number): void;
}

export function usePanelLink(): PanelLink {
  const [snapshot, setSnapshot] = useState<PanelSnapshot | null>(null);
  const [arrivedAt, setArrivedAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const waiting = useRef(new Map<string, Waiting>());
  const late = useRef(new Map<string, number>());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    const offSnapshot = listenWhileMounted(EV_SNAPSHOT, (e) => {
      if (!isPanelSnapshot(e.payload)) return;
      setSnapshot(e.payload);
      setArrivedAt(Date.now());
      setNow(Date.now());
    });
    const offAck = listenWhileMounted<{ id?: unknown; ok?: unknown }>(EV_VISUAL_ACK, (e) => {
      const id = e.payload?.id;
      if (typeof id !== "string") return;
      const at = performance.now();
      const w = waiting.current.get(id);
      if (w) {
        waiting.current.delete(id);
        w.settle(e.payload.ok === true, at);
        return;
      }
      const lateSent = late.current.get(id);
      if (lateSent !== undefined) {
        late.current.delete(id);
        report({ id, size: 0, wire: 0, encodeMs: 0, emitMs: 0, outcome: "acked_late", roundTripMs: Math.round(at - lateSent) });
      }
    });
    // Both listeners are registered synchronously by the bridge; the main page may answer at once.
    toMain(EV_READY);
    return () => {
      alive.current = false;
      clearInterval(timer);
      offSnapshot();
      offAck();
      waiting.current.clear();
      late.current.clear();
    };
  }, []);

  const report = (r: VisualReport) => {
    if (alive.current) toMain(EV_VISUAL_REPORT, r);
  };

  const sendImage = useCallback(async (bytes: Uint8Array, mime: string, source: ImageSource): Promise<SendResult> => {
    const id = crypto.randomUUID();
    const size = bytes.length;
    if (size > MAX_IMAGE_BYTES) {
      report({ id, size, wire: 0, encodeMs: 0, emitMs: 0, outcome: "too_large" });
      return "tooLarge";
    }
    const encodeStart = performance.now();
    const data = await encodeBase64(bytes);
    const encodeMs = Math.round(performance.now() - encodeStart);
    const wire: WireImage = { v: 1, id, mime, source, size, data };
    const base = { id, size, wire: data.length, encodeMs };
    const emitStart = performance.now();
    try {
      // Slice by slice, the page (and the program's event path) free to run between them.
      for (const part of wireParts(wire)) {
        await emitTo(MAIN_LABEL, EV_VISUAL, part);
        if (part.parts! > 1) await new Promise((r) => setTimeout(r, 0));
      }
    } catch (e) {
      report({ ...base, emitMs: Math.round(performance.now() - emitStart), outcome: "emit_failed", error: String(e).slice(0, ERROR_TEXT_MAX) });
      return "emitFailed";
    }
    const sentAt = performance.now();
    const emitMs = Math.round(sentAt - emitStart);
    return new Promise<SendResult>((resolve) => {
      const timer = setTimeout(() => {
        waiting.current.delete(id);
        if (!alive.current) return;
        report({ ...base, emitMs, outcome: "no_ack", roundTripMs: Math.round(performance.now() - sentAt) });
        while (late.current.size >= LATE_KEPT) late.current.delete(late.current.keys().next().value!);
        late.current.set(id, sentAt);
        resolve("noAck");
      }, ACK_WAIT_MS);
      waiting.current.set(id, {
        sentAt,
        settle(ok, at) {
          clearTimeout(timer);
          report({ ...base, emitMs, outcome: ok ? "acked" : "refused", roundTripMs: Math.round(at - sentAt) });
          resolve(ok ? "ok" : "refused");
        },
      });
    });
  }, []);

  const stale = arrivedAt !== null && now - arrivedAt >= STALE_AFTER_MS;
  return {
    snapshot,
    stale,
    elapsed: elapsedSeconds(snapshot?.startedAt ?? null, now),
    sendStop: () => toMain(EV_STOP),
    sendNote: (text) => toMain(EV_NOTE, { text }),
    sendCamera: () => toMain(EV_CAMERA),
    sendScreenshot: () => toMain(EV_SCREENSHOT),
    sendOpenImages: () => toMain(EV_OPEN_IMAGES),
    sendImage,
    showMain: () => toAll(EV_SHOW_MAIN),
    moveDisplay: () => toAll(EV_MOVE_DISPLAY),
    takeKeyboard: () => toAll(EV_KEYBOARD),
  };
}
