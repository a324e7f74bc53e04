// The modal camera: live picture, the frozen frame for Keep or Retake, the camera choice and keys.
import { useEffect } from "preact/hooks";
import type { MessageKey } from "../../../platform/i18n/translator";
import { useShell } from "../../../platform/shellServices";
import { Dialog } from "../../../platform/ui/Dialog";
import { Button } from "../../../platform/ui/components";
import type { CameraControls } from "./useCamera";

const NOTICE: Record<string, MessageKey> = {
  defaultCamera: "capture.camera.defaultCamera",
  grabFailed: "capture.camera.grabFailed",
  refused: "capture.visual.refused",
};

function isField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && ["SELECT", "INPUT", "TEXTAREA"].includes(target.tagName);
}

export function CameraDialog({ camera }: { camera: CameraControls }) {
  const { t } = useShell();
  const st = camera.state;
  const waiting = st.phase === "aiming" && st.waitingFor !== undefined;

  // The keys act on the camera's current state, never on the state of an earlier render, so a
  // quick second key press is not lost between a change and the next render.
  const { space, retake } = camera;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isField(e.target) || e.metaKey || e.ctrlKey || e.altKey) return;
      if (e.key === " " || e.code === "Space") {
        e.preventDefault();
        if (e.type === "keydown" && !e.repeat) space();
      } else if ((e.key === "r" || e.key === "R") && e.type === "keydown" && !e.repeat) {
        retake();
      }
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKey);
    };
  }, [space, retake]);

  return (
    <Dialog labelledBy="camera-title" onDismiss={() => camera.cancel("user")} wide testId="camera-dialog">
      <h2 class="dialog-title" id="camera-title">{t("capture.visual.camera")}</h2>
      <div class="camera-area" style={{ aspectRatio: "16 / 9", position: "relative" }}>
        <video ref={camera.video} muted playsInline hidden={st.phase === "failed"} data-testid="camera-video" style={{ width: "100%", height: "100%" }} />
        {st.phase === "frozen" && camera.frozenUrl && (
          <img src={camera.frozenUrl} alt="" data-testid="camera-frozen" style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }} />
        )}
        {st.phase === "opening" && <p class="camera-centre">{t("capture.camera.starting")}</p>}
        {st.phase === "failed" && <p class="camera-centre" role="alert" data-testid="camera-failure">{t(`capture.camera.${st.failure}`)}</p>}
      </div>
      <label class="camera-device">
        {t("capture.camera.device")}{" "}
        <select value={camera.chosen ?? ""} disabled={st.phase !== "aiming" || waiting} onChange={(e) => camera.pickDevice((e.target as HTMLSelectElement).value)}>
          <option value="">{t("capture.camera.defaultDevice")}</option>
          {camera.devices.map((d) => <option key={d.deviceId} value={d.deviceId}>{d.label || d.deviceId}</option>)}
        </select>
      </label>
      <p class="muted camera-note">{t("capture.camera.continuity")}</p>
      <p class="warning-text camera-note camera-notice" data-testid="camera-notice">{camera.notice ? t(NOTICE[camera.notice]) : ""}</p>
      <div class="dialog-buttons">
        <Button look="outline" onClick={() => camera.cancel("user")}>
          {t("capture.camera.done")} <kbd>{t("capture.camera.keyDone")}</kbd>
        </Button>
        {st.phase === "aiming" && (
          <Button disabled={waiting} onClick={() => void camera.shutter()}>
            {waiting ? t("capture.camera.describing") : t("capture.camera.shutter")} <kbd>{t("capture.camera.keySpace")}</kbd>
          </Button>
        )}
        {st.phase === "frozen" && (
          <>
            <Button look="outline" onClick={camera.retake}>
              {t("capture.camera.retake")} <kbd>{t("capture.camera.keyRetake")}</kbd>
            </Button>
            <Button onClick={camera.keep}>
              {t("capture.camera.keep")} <kbd>{t("capture.camera.keySpace")}</kbd>
            </Button>
          </>
        )}
        {st.phase === "failed" && <Button onClick={camera.retry}>{t("capture.camera.tryAgain")}</Button>}
      </div>
    </Dialog>
  );
}
