// The main page's side of the side panel: sends snapshots of the running meeting to the window
// "panel", answers the panel's requests, takes the panel's images, and shows or hides the panel
// with the capture state.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { emitTo, invoke, listenWhileMounted } from "../../../platform/bridge";
import type { EngineState } from "../engines/engine";
import type { VisualEntry } from "../images/visual";
import {
  ackReason,
  buildSnapshot,
  checkReport,
  checkWireImage,
  EV_CAMERA,
  EV_NOTE,
  EV_OPEN_IMAGES,
  EV_READY,
  EV_SCREENSHOT,
  EV_SNAPSHOT,
  EV_STOP,
  EV_VISUAL,
  EV_VISUAL_ACK,
  EV_VISUAL_REPORT,
  PANEL_LABEL,
  SnapshotSender,
  WireAssembler,
  type ImageSource,
  type PanelVisual,
  type PanelVisualAck,
  type SnapshotInputs,
} from "./protocol";

/** Adds an image to the meeting; false when it was not added. */
export type AddImage = (bytes: Uint8Array, mime: string, source: ImageSource) => Promise<boolean> | boolean;

export interface PanelHandlers {
  stop(): void;
  note(text: string): void;
  camera(): void;
  screenshot(): void;
  openImages(): void;
  /** Absent while the meeting cannot take images from the panel: every image is refused. */
  addImage?: AddImage;
  trace(type: string, data: Record<string, unknown>): void;
}

/** A meeting image as the panel lists it. */
export function panelVisual(e: VisualEntry): PanelVisual {
  const v: PanelVisual = { id: e.id, file: e.file, at: new Date(e.takenAt).toISOString(), source: e.source, status: e.status };
  if (e.text !== undefined) v.text = e.text;
  if (e.failure !== undefined) v.failure = e.failure;
  if (e.photoLimit !== undefined) v.photoLimit = e.photoLimit;
  if (e.kind !== undefined) v.kind = e.kind;
  return v;
}

function randomId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
}

const ignore = () => undefined;

export async function receiveImage(payload: unknown, addImage: AddImage | undefined, trace: PanelHandlers["trace"]) {
  const started = performance.now();
  const checked = await checkWireImage(payload);
  const decodeMs = Math.round(performance.now() - started);
  const answer = (ack: PanelVisualAck) => emitTo(PANEL_LABEL, EV_VISUAL_ACK, ack).catch(ignore);
  if (!checked.ok) {
    const record: Record<string, unknown> = { at: "rejected", reason: checked.reason };
    if (checked.id !== undefined) record.id = checked.id;
    if (checked.size !== undefined) record.size = checked.size;
    if (checked.wire !== undefined) record.wire = checked.wire;
    trace("panel_visual", record);
    if (checked.id !== undefined) await answer({ id: checked.id, ok: false, reason: ackReason(checked.reason) });
    return;
  }
  let accepted = false;
  let error: string | undefined;
  try {
    accepted = addImage ? (await addImage(checked.bytes, checked.mime, checked.source)) !== false : false;
  } catch (e) {
    error = e instanceof Error ? e.name : typeof e;
  }
  const record: Record<string, unknown> = {
    at: "received",
    id: checked.id,
    source: checked.source,
    mime: checked.mime,
    bytes: checked.bytes.length,
    wire: checked.wire,
    decodeMs,
    accepted,
  };
  if (error !== undefined) record.error = error;
  trace("panel_visual", record);
  await answer(accepted ? { id: checked.id, ok: true } : { id: checked.id, ok: false, reason: "refused" });
}

export function usePanelBridge(inputs: SnapshotInputs & { imageCount: number }, handlers: PanelHandlers): void {
  const origin = useMemo(randomId, []);
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;
  const imageCount = useRef(inputs.imageCount);
  imageCount.current = inputs.imageCount;
  const imagesEnabled = useRef(false);

  const sender = useMemo(
    () => new SnapshotSender((s) => void emitTo(PANEL_LABEL, EV_SNAPSHOT, s).catch(ignore)),
    [],
  );

  // Images from the panel are handled one after another, in the order their events arrive.
  const imageQueue = useRef<Promise<void>>(Promise.resolve());
  const assembler = useMemo(() => new WireAssembler(), []);

  useEffect(() => {
    const h = () => handlersRef.current;
    const offs = [
      listenWhileMounted(EV_READY, () => sender.flush()),
      listenWhileMounted(EV_STOP, () => h().stop()),
      listenWhileMounted(EV_CAMERA, () => {
        if (imagesEnabled.current) h().camera();
      }),
      listenWhileMounted(EV_SCREENSHOT, () => {
        if (imagesEnabled.current) h().screenshot();
      }),
      listenWhileMounted(EV_OPEN_IMAGES, () => {
        if (imageCount.current < 1) return;
        invoke("main_present").catch(ignore);
        h().openImages();
      }),
      listenWhileMounted<{ text?: unknown }>(EV_NOTE, (e) => {
        const text = e.payload?.text;
        if (typeof text === "string") h().note(text);
      }),
      listenWhileMounted(EV_VISUAL, (e) => {
        const whole = assembler.add(e.payload);
        if (whole === null) return;
        imageQueue.current = imageQueue.current.then(() => receiveImage(whole, h().addImage, h().trace).catch(ignore));
      }),
      listenWhileMounted(EV_VISUAL_REPORT, (e) => {
        const report = checkReport(e.payload);
        if (report) h().trace("panel_visual", { at: "report", ...report });
      }),
    ];
    // The registrations above resolve in order; the flush follows them.
    queueMicrotask(() => sender.flush());
    return () => {
      for (const off of offs) off();
      sender.end();
    };
  }, [sender, assembler]);

  const snapshot = buildSnapshot(origin, inputs);
  imagesEnabled.current = snapshot.imagesOpen;
  const key = JSON.stringify(snapshot);
  useEffect(() => {
    sender.offer(snapshot);
    // The key stands for the whole snapshot.
  }, [key, sender]);

  // The panel window follows the capture state; nothing at page start.
  const lastState = useRef<EngineState>(inputs.state);
  useEffect(() => {
    const was = lastState.current;
    lastState.current = inputs.state;
    if ((was === "disconnected") === (inputs.state === "disconnected")) return;
    invoke(inputs.state === "disconnected" ? "panel_hide" : "panel_show").catch(ignore);
  }, [inputs.state]);
}
