// Screenshots through the back end (from the Screenshot button, the side panel or the hotkey), and
// the hotkey's registration while images are enabled.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { invoke, listenWhileMounted } from "../../../platform/bridge";
import { opener } from "../../../platform/plugins";
import type { AddImageInput } from "./useVisualContext";
import { rgbaToPng } from "./imageWire";
import { decodeScreenshotAnswer, readHotkeyAnswer } from "./screenshotAnswer";

export type ScreenshotOrigin = "main" | "panel" | "shortcut";
export type ScreenshotNotice = "denied" | "unavailable" | "noImage" | "refused" | null;

type Trace = (type: string, data: Record<string, unknown>) => void;

// The desktop's privacy settings: the one settings address the back end's opener takes, handed to
// the desktop's handler of the "settings" scheme. A desktop without one fails, which is ignored.
const PRIVACY_SETTINGS = "settings://privacy";

export function useScreenshot(enabled: boolean, addImage: (input: AddImageInput) => string | false, trace: Trace) {
  const [notice, setNotice] = useState<ScreenshotNotice>(null);
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;
  const addRef = useRef(addImage);
  addRef.current = addImage;

  const take = useCallback(
    async (origin: ScreenshotOrigin) => {
      if (!enabledRef.current) return;
      const show = (n: Exclude<ScreenshotNotice, null>) => {
        setNotice(n);
        if (n !== "refused" && origin !== "main") invoke("main_present").catch(() => undefined);
      };
      let raw: unknown;
      try {
        raw = await invoke("screenshot_take", { origin });
      } catch {
        trace("screenshot", { at: "error", origin });
        show("unavailable");
        return;
      }
      const answer = decodeScreenshotAnswer(raw);
      if (answer.type === "malformed") {
        trace("screenshot", { at: "malformed", origin });
        show("noImage");
        return;
      }
      trace("screenshot", { at: answer.type === "outcome" ? answer.outcome : "taken", origin });
      if (answer.type === "outcome") {
        if (answer.outcome !== "cancelled" && answer.outcome !== "timeout") show(answer.outcome);
        return;
      }
      let png: Uint8Array;
      try {
        png = answer.type === "png" ? answer.bytes : await rgbaToPng(answer.width, answer.height, answer.pixels);
      } catch {
        show("noImage");
        return;
      }
      if (addRef.current({ bytes: png, mime: "image/png", source: "screen", kind: "screenshot" }) === false) show("refused");
      else setNotice(null);
    },
    [trace],
  );

  const openSettings = useCallback(() => void opener.openUrl(PRIVACY_SETTINGS).catch(() => undefined), []);
  return { take, notice, openSettings };
}

/** Registers the screenshot hotkey while images are enabled; a press then takes a screenshot. */
export function useScreenshotHotkey(enabled: boolean, take: (origin: ScreenshotOrigin) => void, trace: Trace) {
  const [registeredKey, setRegisteredKey] = useState<string | null>(null);
  const [refusedKey, setRefusedKey] = useState<string | null>(null);
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;
  const takeRef = useRef(take);
  takeRef.current = take;

  useEffect(
    () =>
      listenWhileMounted("hotkey:screenshot", () => {
        if (enabledRef.current) takeRef.current("shortcut");
      }),
    [],
  );

  useEffect(() => {
    if (!enabled) return;
    let current = true;
    invoke("hotkey_register").then(
      (raw) => {
        if (!current) return;
        const answer = readHotkeyAnswer(raw);
        if (answer === null) {
          trace("hotkey", { at: "malformed" });
          return;
        }
        trace("hotkey", { at: answer.state });
        if (answer.state === "registered") setRegisteredKey(answer.key);
        if (answer.state === "refused") setRefusedKey(answer.key);
      },
      () => {
        if (current) trace("hotkey", { at: "error" });
      },
    );
    return () => {
      current = false;
      setRegisteredKey(null);
      setRefusedKey(null);
      invoke("hotkey_unregister").catch(() => undefined);
      trace("hotkey", { at: "unregistered" });
    };
  }, [enabled, trace]);

  return { registeredKey, refusedKey };
}
