// The meeting setup's choices (sides, languages, translation): read once when the page loads,
// written on every change.
import { useCallback, useState } from "preact/hooks";
import { prefEntries, readPrefs, type CapturePrefs } from "./prefs";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function usePrefs(): [CapturePrefs, (patch: Partial<CapturePrefs>) => void] {
  const [prefs, setPrefs] = useState<CapturePrefs>(() => readPrefs((k) => storage()?.getItem(k) ?? null));
  const patchPrefs = useCallback((patch: Partial<CapturePrefs>) => {
    setPrefs((p) => {
      const next = { ...p, ...patch };
      const s = storage();
      try {
        for (const [k, v] of prefEntries(next)) s?.setItem(k, v);
      } catch {
        /* kept for this page only */
      }
      return next;
    });
  }, []);
  return [prefs, patchPrefs];
}
