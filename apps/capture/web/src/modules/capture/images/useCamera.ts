// The camera dialog's state: a stream from the chosen (or default) camera, a frozen frame for
// Keep or Retake, and a generation counter so that late results of a replaced attempt are dropped.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../../platform/bridge";
import type { VisualEntry } from "./visual";

export const CAMERA_DEVICE_KEY = "zonte-capture.cameraDeviceId";
export const KEEP_WAIT_MS = 15_000;
const PLAY_WAIT_MS = 3_000;

export type CameraFailure = "denied" | "notFound" | "busy" | "gone" | "unknown";
export type CameraNotice = "defaultCamera" | "grabFailed" | "refused" | null;
export type CameraPhase =
  | { phase: "closed" }
  | { phase: "opening" }
  | { phase: "aiming"; waitingFor?: string }
  | { phase: "frozen" }
  | { phase: "failed"; failure: CameraFailure };

type Trace = (type: string, data: Record<string, unknown>) => void;

function storedDevice(): string | null {
  try {
    return window.localStorage.getItem(CAMERA_DEVICE_KEY);
  } catch {
    return null;
  }
}

export function failureOf(name: string): CameraFailure {
  if (name === "NotAllowedError") return "denied";
  if (name === "NotFoundError") return "notFound";
  if (name === "NotReadableError" || name === "AbortError") return "busy";
  return "unknown";
}

export function useCamera(
  enabled: boolean,
  keep: (bytes: Uint8Array) => string | false,
  entries: readonly VisualEntry[],
  trace: Trace,
) {
  const [state, setState] = useState<CameraPhase>({ phase: "closed" });
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [notice, setNotice] = useState<CameraNotice>(null);
  const [frozenUrl, setFrozenUrl] = useState<string | null>(null);
  const frozenBytes = useRef<Uint8Array | null>(null);
  const generation = useRef(0);
  const stream = useRef<MediaStream | null>(null);
  const endedWatch = useRef<(() => void) | null>(null);
  const video = useRef<HTMLVideoElement | null>(null);
  const stored = useRef<string | null>(null);
  if (stored.current === null) stored.current = storedDevice() ?? "";
  const stateRef = useRef(state);
  stateRef.current = state;
  const traceRef = useRef(trace);
  traceRef.current = trace;
  const keepRef = useRef(keep);
  keepRef.current = keep;
  const keptAt = useRef(0);
  const chosenRef = useRef(chosen);
  chosenRef.current = chosen;

  const stopStream = () => {
    const s = stream.current;
    stream.current = null;
    endedWatch.current?.();
    endedWatch.current = null;
    s?.getTracks().forEach((t) => t.stop());
    if (video.current) video.current.srcObject = null;
  };
  const dropFrozen = () => {
    frozenBytes.current = null;
    setFrozenUrl((u) => {
      if (u) URL.revokeObjectURL(u);
      return null;
    });
  };

  const listDevices = useCallback(async () => {
    try {
      const all = await navigator.mediaDevices.enumerateDevices();
      const inputs = all.filter((d) => d.kind === "videoinput");
      setDevices(inputs);
      setChosen((c) => (c !== null && inputs.some((d) => d.deviceId === c) ? c : null));
    } catch {
      /* the list stays as it was */
    }
  }, []);

  const startStream = useCallback(
    async (deviceId: string | null) => {
      const gen = generation.current;
      let s: MediaStream;
      try {
        const video: MediaTrackConstraints = { width: { ideal: 1920 } };
        if (deviceId) video.deviceId = { exact: deviceId };
        s = await navigator.mediaDevices.getUserMedia({ video, audio: false });
      } catch (error) {
        if (gen !== generation.current) return;
        const name = (error as { name?: string })?.name ?? "";
        if (deviceId && (name === "OverconstrainedError" || name === "NotFoundError")) {
          setChosen(null);
          setNotice("defaultCamera");
          return startStream(null);
        }
        const failure = failureOf(name);
        setState({ phase: "failed", failure });
        traceRef.current("camera", { at: "failed", failure, name });
        return;
      }
      if (gen !== generation.current) {
        s.getTracks().forEach((t) => t.stop());
        return;
      }
      stream.current = s;
      const track = s.getVideoTracks()[0];
      if (track) {
        const onEnded = () => {
          const p = stateRef.current.phase;
          if (p !== "aiming" && p !== "frozen") return;
          generation.current++;
          stopStream();
          dropFrozen();
          setChosen(null);
          setState({ phase: "failed", failure: "gone" });
          traceRef.current("camera", { at: "gone" });
        };
        track.addEventListener("ended", onEnded);
        endedWatch.current = () => track.removeEventListener("ended", onEnded);
      }
      setState({ phase: "aiming" });
      const settings = track?.getSettings?.() ?? {};
      traceRef.current("camera", { at: "opened", deviceId: deviceId ?? settings.deviceId ?? null, width: settings.width, height: settings.height });
      const v = video.current;
      if (v) {
        v.srcObject = s;
        await Promise.race([v.play().catch(() => undefined), new Promise((r) => setTimeout(r, PLAY_WAIT_MS))]);
      }
      await listDevices();
    },
    [listDevices],
  );

  const open = useCallback(() => {
    if (!enabled) return;
    if (stateRef.current.phase !== "closed") {
      invoke("main_present").catch(() => undefined);
      return;
    }
    generation.current++;
    setState({ phase: "opening" });
    setNotice(null);
    const device = stored.current || null;
    setChosen(device);
    invoke("main_present").then(
      (v) => traceRef.current("camera", { at: "present", wasVisible: v !== false }),
      () => traceRef.current("camera", { at: "present", wasVisible: true }),
    );
    void startStream(device);
  }, [enabled, startStream]);

  const cancel = useCallback((reason: "user" | "disabled" | "unmount") => {
    if (stateRef.current.phase === "closed") return;
    generation.current++;
    stopStream();
    dropFrozen();
    setState({ phase: "closed" });
    traceRef.current("camera", { at: "cancelled", reason });
  }, []);

  const shutter = useCallback(async () => {
    const st = stateRef.current;
    if (st.phase !== "aiming" || st.waitingFor) return;
    const gen = generation.current;
    const v = video.current;
    if (!v || v.videoWidth === 0) {
      setNotice("grabFailed");
      return;
    }
    let blob: Blob;
    try {
      const canvas = document.createElement("canvas");
      canvas.width = v.videoWidth;
      canvas.height = v.videoHeight;
      canvas.getContext("2d")!.drawImage(v, 0, 0);
      blob = await new Promise<Blob>((res, rej) => canvas.toBlob((b) => (b ? res(b) : rej(new Error("no JPEG"))), "image/jpeg", 0.92));
    } catch {
      setNotice("grabFailed");
      return;
    }
    const now = stateRef.current;
    if (gen !== generation.current || now.phase !== "aiming" || now.waitingFor) return;
    frozenBytes.current = new Uint8Array(await blob.arrayBuffer());
    if (gen !== generation.current) return;
    setFrozenUrl(URL.createObjectURL(blob));
    setNotice(null);
    setState({ phase: "frozen" });
  }, []);

  const keepFrame = useCallback(() => {
    if (stateRef.current.phase !== "frozen" || !frozenBytes.current) return;
    const bytes = frozenBytes.current;
    const id = keepRef.current(bytes);
    if (id === false) {
      setNotice("refused");
      traceRef.current("camera", { at: "refused" });
      return;
    }
    traceRef.current("camera", { at: "kept", bytes: bytes.length });
    dropFrozen();
    keptAt.current = Date.now();
    setState({ phase: "aiming", waitingFor: id });
  }, []);

  /** Space: takes the picture while aiming (not waiting), keeps it while frozen. */
  const space = useCallback(() => {
    const st = stateRef.current;
    if (st.phase === "aiming" && !st.waitingFor) void shutter();
    else if (st.phase === "frozen") keepFrame();
  }, [shutter, keepFrame]);

  const retake = useCallback(() => {
    if (stateRef.current.phase !== "frozen") return;
    dropFrozen();
    setState({ phase: "aiming" });
  }, []);

  const retry = useCallback(() => {
    if (stateRef.current.phase !== "failed") return;
    generation.current++;
    setState({ phase: "opening" });
    void startStream(chosenRef.current);
  }, [startStream]);

  const pickDevice = useCallback(
    (id: string) => {
      if (id === "") return;
      try {
        window.localStorage.setItem(CAMERA_DEVICE_KEY, id);
      } catch {
        /* kept for this page only */
      }
      stored.current = id;
      setChosen(id);
      const p = stateRef.current.phase;
      if (p === "aiming" || p === "frozen") {
        generation.current++;
        stopStream();
        dropFrozen();
        setState({ phase: "opening" });
        void startStream(id);
      }
    },
    [startStream],
  );

  // Waiting for the kept photo ends with its description or 15 s after the Keep.
  const waitingFor = state.phase === "aiming" ? state.waitingFor : undefined;
  useEffect(() => {
    if (!waitingFor) return;
    const done = () => setState((s) => (s.phase === "aiming" && s.waitingFor === waitingFor ? { phase: "aiming" } : s));
    const entry = entries.find((e) => e.id === waitingFor);
    if (entry && entry.status !== "pending") {
      done();
      return;
    }
    const timer = setTimeout(done, Math.max(0, keptAt.current + KEEP_WAIT_MS - Date.now()));
    return () => clearTimeout(timer);
  }, [waitingFor, entries]);

  // The device list follows plugged and unplugged cameras while the dialog is open.
  const isOpen = state.phase !== "closed";
  useEffect(() => {
    if (!isOpen || !navigator.mediaDevices) return;
    navigator.mediaDevices.addEventListener("devicechange", listDevices);
    return () => navigator.mediaDevices.removeEventListener("devicechange", listDevices);
  }, [isOpen, listDevices]);

  useEffect(() => {
    if (!enabled) cancel("disabled");
  }, [enabled, cancel]);
  useEffect(() => () => cancel("unmount"), [cancel]);

  return { state, devices, chosen, notice, frozenUrl, video, open, shutter, keep: keepFrame, space, retake, retry, cancel, pickDevice };
}

export type CameraControls = ReturnType<typeof useCamera>;
