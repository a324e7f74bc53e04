// The Images section of the live view: take a photo, a screenshot or add a file, the notices, the
// last three images, and the way to all of them.
import { useRef } from "preact/hooks";
import type { MessageKey } from "../../../platform/i18n/translator";
import { useShell } from "../../../platform/shellServices";
import { Button } from "../../../platform/ui/components";
import { AllImagesDialog } from "./AllImagesDialog";
import { CameraDialog } from "./CameraDialog";
import { EntryTextView } from "./EntryLine";
import type { ImagesValue } from "./useImages";
import { clockHm } from "./visual";

const SCREENSHOT_NOTICE: Record<string, MessageKey> = {
  denied: "capture.visual.screenshotDenied",
  unavailable: "capture.visual.screenshotUnavailable",
  noImage: "capture.visual.screenshotNoImage",
  refused: "capture.visual.refused",
};

export function ImagesStrip({ images, onBilling }: { images: ImagesValue; onBilling(): void }) {
  const { t } = useShell();
  const picker = useRef<HTMLInputElement>(null);
  const { enabled, entries, screenshot, hotkey } = images;
  return (
    <section class="images-strip" aria-label={t("capture.visual.title")} data-testid="images-strip">
      <div class="images-row">
        <span class="images-label">{t("capture.visual.title")}</span>
        <Button look="outline" size="sm" disabled={!enabled} onClick={images.camera.open}>
          {t("capture.camera.title")}
        </Button>
        <Button look="outline" size="sm" disabled={!enabled}
          title={hotkey.registeredKey ? t("capture.visual.screenshotShortcut", { key: hotkey.registeredKey }) : undefined}
          onClick={() => void screenshot.take("main")}>
          {t("capture.visual.screenshot")}
        </Button>
        <Button look="outline" size="sm" disabled={!enabled} onClick={() => picker.current?.click()}>
          {t("capture.visual.add")}
        </Button>
        <input ref={picker} type="file" accept="image/jpeg,image/png" hidden data-testid="image-picker"
          onChange={(e) => {
            const input = e.target as HTMLInputElement;
            const file = input.files?.[0];
            input.value = "";
            if (file) void images.addFile(file);
          }} />
        {enabled && <span class="muted">{t("capture.visual.pasteHint")}</span>}
      </div>
      {images.notice && <p class="warning-text" data-testid="images-notice">{t(images.notice)}</p>}
      {screenshot.notice && (
        <p class="warning-text" data-testid="screenshot-notice">
          {t(SCREENSHOT_NOTICE[screenshot.notice])}
          {screenshot.notice === "denied" && (
            <>
              {" "}
              <Button look="link" size="sm" onClick={screenshot.openSettings}>{t("capture.visual.screenshotSettings")}</Button>
            </>
          )}
        </p>
      )}
      {hotkey.refusedKey && <p class="warning-text">{t("capture.visual.shortcutRefused", { key: hotkey.refusedKey })}</p>}
      <ul class="images-recent">
        {entries.slice(-3).map((e) => (
          <li key={e.id} data-testid="image-row">
            <span class="image-time">{clockHm(e.takenAt)}</span> <span class="image-file">{e.file}</span>{" "}
            <EntryTextView entry={e} />
            {e.status === "failed" && e.failure !== "unavailable" && (e.photoLimit?.kind === "photos" || e.photoLimit?.kind === "credits") && (
              <>
                {" "}
                <a href="#" onClick={(ev) => (ev.preventDefault(), onBilling())}>
                  {t(e.photoLimit.kind === "photos" ? "capture.visual.buyPhotos" : "capture.balance.buyCredits")}
                </a>
              </>
            )}
          </li>
        ))}
      </ul>
      {entries.length > 3 && (
        <a href="#" data-testid="all-images-link" onClick={(ev) => (ev.preventDefault(), images.setAllOpen(true))}>
          {t("capture.visual.allImages", { count: entries.length })}
        </a>
      )}
      {images.camera.state.phase !== "closed" && <CameraDialog camera={images.camera} />}
      {images.allOpen && <AllImagesDialog entries={entries} readImage={images.readImage} onClose={() => images.setAllOpen(false)} />}
    </section>
  );
}
