import { describe, expect, it } from "vitest";
import { decodeScreenshotAnswer, readHotkeyAnswer } from "./screenshotAnswer";

function rgba(width: number, height: number, extra = 0): ArrayBuffer {
  const bytes = new Uint8Array(12 + width * height * 4 + extra);
  bytes.set([82, 71, 66, 65]);
  const view = new DataView(bytes.buffer);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  bytes[12] = 200;
  return bytes.buffer;
}

describe("screenshot answers", () => {
  it("takes a PNG as it is and RGBA pixels with their size", () => {
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 1, 2]).buffer;
    const a = decodeScreenshotAnswer(png);
    expect(a.type).toBe("png");
    const b = decodeScreenshotAnswer(rgba(3, 2));
    expect(b).toMatchObject({ type: "rgba", width: 3, height: 2 });
    if (b.type === "rgba") expect([b.pixels.length, b.pixels[0]]).toEqual([24, 200]);
  });

  it.each([
    ["RGBA one byte long", rgba(3, 2, 1)],
    ["RGBA one byte short", rgba(3, 2).slice(0, 12 + 23)],
    ["RGBA of width 0", rgba(0, 2)],
    ["too short", new Uint8Array([82, 71, 66]).buffer],
    ["other bytes", new Uint8Array(20).buffer],
    ["unknown outcome", { outcome: "lost" }],
    ["outcome with more keys", { outcome: "denied", why: "x" }],
    ["text", "cancelled"],
    ["nothing", null],
  ])("calls %s malformed", (_name, answer) => {
    expect(decodeScreenshotAnswer(answer)).toEqual({ type: "malformed" });
  });

  it("reads the outcome words", () => {
    for (const outcome of ["cancelled", "denied", "unavailable", "noImage", "timeout"])
      expect(decodeScreenshotAnswer({ outcome })).toEqual({ type: "outcome", outcome });
  });
});

describe("hotkey answers", () => {
  it.each([
    [{ state: "registered", key: "Ctrl+Shift+S" }, { state: "registered", key: "Ctrl+Shift+S" }],
    [{ state: "refused", key: "Ctrl+Shift+S" }, { state: "refused", key: "Ctrl+Shift+S" }],
    [{ state: "unsupported" }, { state: "unsupported" }],
    [{ state: "registered", key: "" }, null],
    [{ state: "registered" }, null],
    [{ state: "unsupported", key: "x" }, null],
    [{ state: "registered", key: "k", extra: 1 }, null],
    [null, null],
  ])("%j", (answer, expected) => {
    expect(readHotkeyAnswer(answer)).toEqual(expected);
  });
});
