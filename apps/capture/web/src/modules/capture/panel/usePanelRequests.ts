// The side panel mirrors the meeting and hands its requests and images to the meeting's images.
// The camera, the screenshot notices and the list of all images are shown by the Capture view;
// asked for from the side panel (or the hotkey) while the main window shows another view or the
// Upload tab, the main window switches to the Live tab so that the user sees them.
import { useEffect, useMemo } from "preact/hooks";
import type { ImagesValue } from "../images/useImages";
import type { SnapshotInputs } from "./protocol";
import { panelVisual, usePanelBridge } from "./usePanelBridge";

export interface PanelRequestHandlers {
  /** Shows the Capture module's Live tab in the main window. */
  showCapture(): void;
  stop(): void;
  addNote(text: string): void;
  trace(type: string, data: Record<string, unknown>): void;
}

export function usePanelRequests(
  snapshot: Omit<SnapshotInputs, "visuals">,
  images: ImagesValue,
  handlers: PanelRequestHandlers,
): void {
  const { showCapture } = handlers;
  const screenshotNotice = images.screenshot.notice;
  useEffect(() => {
    if (screenshotNotice !== null) showCapture();
  }, [screenshotNotice, showCapture]);
  const visuals = useMemo(() => images.entries.map(panelVisual), [images.entries]);
  usePanelBridge(
    { ...snapshot, visuals, imageCount: images.entries.length },
    {
      stop: handlers.stop,
      note: handlers.addNote,
      camera: () => {
        if (images.enabled) showCapture();
        images.camera.open();
      },
      screenshot: () => void images.screenshot.take("panel"),
      openImages: () => {
        showCapture();
        images.setAllOpen(true);
      },
      addImage: (bytes, mime, source) => images.addImage({ bytes, mime, source }) !== false,
      trace: handlers.trace,
    },
  );
}
