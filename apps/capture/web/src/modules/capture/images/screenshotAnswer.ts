// The back end's screenshot answer: a PNG, raw RGBA pixels with their size, or an outcome word.
export const SCREENSHOT_OUTCOMES = ["cancelled", "denied", "unavailable", "noImage", "timeout"] as const;
export type ScreenshotOutcome = (typeof SCREENSHOT_OUTCOMES)[number];

export type ScreenshotAnswer =
  | { type: "png"; bytes: Uint8Array }
  | { type: "rgba"; width: number; height: number; pixels: Uint8ClampedArray }
  | { type: "outcome"; outcome: ScreenshotOutcome }
  | { type: "malformed" };

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

function bytesOf(answer: unknown): Uint8Array | null {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (answer instanceof Uint8Array) return answer;
  return null;
}

export function decodeScreenshotAnswer(answer: unknown): ScreenshotAnswer {
  const bytes = bytesOf(answer);
  if (bytes !== null) {
    if (bytes.length >= 8 && PNG_SIGNATURE.every((b, i) => bytes[i] === b)) return { type: "png", bytes };
    if (bytes.length < 12 || String.fromCharCode(...bytes.subarray(0, 4)) !== "RGBA") return { type: "malformed" };
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const width = view.getUint32(4, true);
    const height = view.getUint32(8, true);
    if (width < 1 || height < 1 || bytes.length !== 12 + width * height * 4) return { type: "malformed" };
    return { type: "rgba", width, height, pixels: new Uint8ClampedArray(bytes.buffer, bytes.byteOffset + 12, width * height * 4) };
  }
  if (answer !== null && typeof answer === "object" && !Array.isArray(answer)) {
    const keys = Object.keys(answer);
    const outcome = (answer as Record<string, unknown>).outcome;
    if (keys.length === 1 && keys[0] === "outcome" && SCREENSHOT_OUTCOMES.includes(outcome as ScreenshotOutcome))
      return { type: "outcome", outcome: outcome as ScreenshotOutcome };
  }
  return { type: "malformed" };
}

/** A hotkey_register answer as a state and key; null when it has any other shape. */
export function readHotkeyAnswer(answer: unknown): { state: "registered" | "refused"; key: string } | { state: "unsupported" } | null {
  if (answer === null || typeof answer !== "object" || Array.isArray(answer)) return null;
  const o = answer as Record<string, unknown>;
  const keys = Object.keys(o).sort();
  if (keys.length === 1 && o.state === "unsupported") return { state: "unsupported" };
  if (keys.length === 2 && keys[0] === "key" && keys[1] === "state" && (o.state === "registered" || o.state === "refused") && typeof o.key === "string" && o.key !== "")
    return { state: o.state, key: o.key };
  return null;
}
