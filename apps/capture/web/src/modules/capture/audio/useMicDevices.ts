// The microphones offered in the meeting setup, and the one chosen.
import { useEffect, useState } from "preact/hooks";
import type { MicDevice } from "../session/prefs";

export interface MicDevices {
  devices: MicDevice[];
  deviceId: string | undefined;
  setDeviceId(id: string): void;
}

/**
 * Lists the audio inputs once, when the Capture activity mounts. The webview gives devices without
 * labels (and often without ids) until the page has had the microphone once, so it asks for any
 * microphone first and lets it go at once; a refusal still lists what there is. The chosen device
 * stays; without one the first device is taken.
 */
export function useMicDevices(): MicDevices {
  const [devices, setDevices] = useState<MicDevice[]>([]);
  const [deviceId, setDeviceId] = useState<string | undefined>(undefined);
  useEffect(() => {
    let live = true;
    const md = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
    if (!md?.enumerateDevices) return;
    const granted = md.getUserMedia
      ? md.getUserMedia({ audio: true }).then(
          (stream) => stream.getTracks().forEach((t) => t.stop()),
          () => undefined,
        )
      : Promise.resolve();
    granted
      .then(() => md.enumerateDevices())
      .then(
        (list) => {
          if (!live) return;
          const inputs = list
            .filter((d) => d.kind === "audioinput")
            .map((d) => ({ deviceId: d.deviceId, label: d.label }));
          setDevices(inputs);
          setDeviceId((cur) => cur ?? inputs[0]?.deviceId);
        },
        (error) => console.warn("[capture] devices", error),
      );
    return () => {
      live = false;
    };
  }, []);
  return { devices, deviceId, setDeviceId };
}
