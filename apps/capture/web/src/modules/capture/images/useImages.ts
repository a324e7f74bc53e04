// Everything the main page does with a meeting's images, put together for the Capture session:
// the keeper, the camera, screenshots and their hotkey, pasted and picked files, and the one entry
// point through which any image (camera, screenshot, paste, file, side panel) joins the meeting.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import type { MessageKey } from "../../../platform/i18n/translator";
import type { FolderTarget, SaveTrace } from "../folder/useMeetingSaves";
import type { DescribeImage } from "./describe";
import { useCamera } from "./useCamera";
import { useScreenshot, useScreenshotHotkey, type ScreenshotOrigin } from "./useScreenshot";
import { useVisualContext, type AddImageInput } from "./useVisualContext";
import { NoticeTurns } from "./noticeTurns";
import { isAcceptedType } from "./visual";

export type StripNotice = "capture.visual.unsupported" | "capture.visual.readFailed" | "capture.visual.refused" | null;

declare global {
  interface Window {
    /**
     * The main page's entry point for an image from anywhere (the side panel's messages included):
     * answers the new entry's id, or false when the image is refused.
     */
    __zonteAddImage?: (input: AddImageInput) => string | false;
  }
}

/** Adds a picked or pasted file; answers the strip notice to show (null: added). */
export async function addImageFile(
  file: Blob,
  source: "paste" | "file",
  addImage: (input: AddImageInput) => string | false,
): Promise<StripNotice> {
  if (!isAcceptedType(file.type)) return "capture.visual.unsupported";
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    return "capture.visual.readFailed";
  }
  return addImage({ bytes, mime: file.type, source }) === false ? "capture.visual.refused" : null;
}

export function useImages(opts: {
  target: FolderTarget;
  live: boolean;
  enabled: boolean;
  describeImage: DescribeImage | null;
  trace: SaveTrace;
}) {
  const visual = useVisualContext(opts.target, opts.live, opts.describeImage, opts.trace);
  const { addImage } = visual;
  const [notice, setNotice] = useState<StripNotice>(null);
  const [allOpen, setAllOpen] = useState(false);
  const camera = useCamera(
    opts.enabled,
    (bytes) => addImage({ bytes, mime: "image/jpeg", source: "camera" }),
    visual.entries,
    opts.trace,
  );
  const screenshot = useScreenshot(opts.enabled, addImage, opts.trace);
  const hotkey = useScreenshotHotkey(opts.enabled, (o: ScreenshotOrigin) => void screenshot.take(o), opts.trace);

  // Any window of the page (and the panel's messages, received here) adds images through this.
  useEffect(() => {
    window.__zonteAddImage = addImage;
    return () => {
      if (window.__zonteAddImage === addImage) delete window.__zonteAddImage;
    };
  }, [addImage]);

  const [turns] = useState(() => new NoticeTurns());
  const noticeFor = useCallback(
    (turn: number, next: StripNotice) => {
      if (turns.shows(turn, next !== null)) setNotice(next);
    },
    [turns],
  );

  const enabledRef = useRef(opts.enabled);
  enabledRef.current = opts.enabled;
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (!enabledRef.current) return;
      const files = Array.from(e.clipboardData?.files ?? []);
      const image = files.find((f) => isAcceptedType(f.type));
      if (image) {
        e.preventDefault();
        const turn = turns.next();
        void addImageFile(image, "paste", addImage).then((next) => noticeFor(turn, next));
      } else if (files.some((f) => f.type.startsWith("image/"))) {
        e.preventDefault();
        noticeFor(turns.next(), "capture.visual.unsupported");
      }
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [addImage, noticeFor, turns]);

  const addFile = useCallback(
    async (file: File) => {
      const turn = turns.next();
      noticeFor(turn, await addImageFile(file, "file", addImage));
    },
    [addImage, noticeFor, turns],
  );

  return {
    ...visual,
    enabled: opts.enabled,
    notice: notice as MessageKey | null,
    addFile,
    camera,
    screenshot,
    hotkey,
    allOpen,
    setAllOpen,
  };
}

export type ImagesValue = ReturnType<typeof useImages>;
