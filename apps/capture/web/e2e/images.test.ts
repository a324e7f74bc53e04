// A meeting's images in Chromium: the camera dialog on Chromium's fake camera, pasted pictures,
// screenshots answered by the fake bridge (PNG, RGBA pixels, outcome words) and the hotkey, all
// saved into the fake bridge's Documents folder with their "visual.txt" lines.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, startAnswers, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { makeNoisePng, makePng } from "./png";

// Chromium's own test camera (a moving pattern), and no permission prompt.
const suite = usePages(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);
const { open } = suite;

const baseAnswers: FakeConfig["answers"] = {
  ...startAnswers,
  gateway_token_get: { result: null },
  main_present: { result: true },
  hotkey_register: { result: { state: "unsupported" } },
  hotkey_unregister: { result: null },
  ai_describe_image: { pending: true },
};

async function mainPage(answers: FakeConfig["answers"] = {}) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } });
  open.push(p);
  await p.context.grantPermissions(["camera"], { origin: suite.server.url });
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

const set = (p: OpenPage, values: Record<string, unknown>) => p.page.evaluate((v) => window.__engine!.set(v as never), values);
const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
const docBytes = async (p: OpenPage, path: string) => {
  const b64 = await p.page.evaluate((x) => (window as any).__fake.readDocBytes(x) as string | null, path);
  return b64 === null ? null : Buffer.from(b64, "base64");
};
const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
const describeCalls = async (p: OpenPage) =>
  (await p.calls("ai_describe_image")).map((c) => (c.args as { req: Record<string, unknown> }).req);

/** Starts a one-sided meeting with a title and brings it live; answers the meeting folder. */
async function liveMeeting(p: OpenPage, title = "Design review"): Promise<string> {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("capture-view").waitFor();
  await page.getByRole("textbox", { name: "Meeting title" }).fill(title);
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "In the room" }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
  await page.evaluate(() => window.__engine!.reset(false));
  await set(p, { state: "live", eventId: "local-1", legStatus: { you: true, them: null } });
  await page.getByTestId("session-strip").getByText("live").waitFor();
  return `Zonte/events/${(await page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
}

describe("asked for from the side panel while the main window shows another view", () => {
  it("the camera, a screenshot's notice and All images bring the Capture view back with what was asked for", async () => {
    const p = await mainPage({ screenshot_take: [{ bytes: rgbaBody(7, 5) }, { result: { outcome: "unavailable" } }] });
    const { page } = p;
    await liveMeeting(p);
    const home = page.getByRole("link", { name: "Home" });
    const capture = page.getByTestId("capture-view");

    await home.click();
    await capture.waitFor({ state: "detached" });
    await p.fire("panel:camera");
    await page.getByTestId("camera-dialog").waitFor();
    await page.getByTestId("camera-dialog").getByRole("button", { name: /^Done/ }).click();
    await page.getByTestId("camera-dialog").waitFor({ state: "detached" });

    // A screenshot that arrives is only added; one that cannot be taken shows its notice.
    await home.click();
    await capture.waitFor({ state: "detached" });
    await p.fire("panel:screenshot");
    await until(async () => (await page.evaluate(() => window.__engine!.trace.filter((r) => r.type === "visual").length)) > 0, "screenshot added");
    expect(await capture.count()).toBe(0);
    await p.fire("panel:screenshot");
    await page.getByTestId("screenshot-notice").getByText(/^Screenshots are not available on this computer/).waitFor();

    await home.click();
    await capture.waitFor({ state: "detached" });
    await p.fire("panel:open-images");
    await page.getByTestId("all-images-dialog").waitFor();
    expect(p.pageErrors).toEqual([]);
  });

  it("from the Upload tab each request selects the Live tab and shows what was asked for", async () => {
    const p = await mainPage({ screenshot_take: [{ bytes: rgbaBody(7, 5) }, { result: { outcome: "unavailable" } }] });
    const { page } = p;
    await liveMeeting(p);
    // One image, so that All images has something to show.
    await page.getByRole("button", { name: "Screenshot", exact: true }).click();
    await page.getByTestId("image-row").waitFor();
    const live = page.getByRole("tab", { name: "Live" });
    const upload = page.getByRole("tab", { name: "Upload a file" });
    const requests: [event: string, shown: string][] = [
      ["panel:camera", "camera-dialog"],
      ["panel:screenshot", "screenshot-notice"],
      ["panel:open-images", "all-images-dialog"],
    ];
    for (const [event, shown] of requests) {
      await upload.click();
      await page.getByTestId("images-strip").waitFor({ state: "hidden" });
      await p.fire(event);
      await page.getByTestId(shown).waitFor({ state: "visible" });
      expect(await live.getAttribute("aria-selected"), event).toBe("true");
      if (shown === "screenshot-notice") continue;
      await page.keyboard.press("Escape");
      await page.getByTestId(shown).waitFor({ state: "detached" });
    }
    expect(p.pageErrors).toEqual([]);
  });
});

/** Dispatches a paste of one file (or of text) on the page; answers whether it was suppressed. */
function paste(p: OpenPage, item: { type: string; base64: string } | { text: string }) {
  return p.page.evaluate((it) => {
    const dt = new DataTransfer();
    if ("text" in it) dt.setData("text/plain", it.text);
    else dt.items.add(new File([Uint8Array.from(atob(it.base64), (c) => c.charCodeAt(0))], "pasted", { type: it.type }));
    const ev = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
    document.body.dispatchEvent(ev);
    return ev.defaultPrevented;
  }, item);
}

const JPEG_SOI = [0xff, 0xd8, 0xff];
const PNG_SIG = [0x89, 0x50, 0x4e, 0x47];

/** A JPEG's width and height from its frame header. */
function jpegSize(b: Buffer): { width: number; height: number } {
  let i = 2;
  while (i < b.length) {
    const marker = b[i + 1];
    const len = b.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc2) return { height: b.readUInt16BE(i + 5), width: b.readUInt16BE(i + 7) };
    i += 2 + len;
  }
  throw new Error("no JPEG frame header");
}

describe("the camera dialog", () => {
  it("opens the fake camera, takes and keeps with Space, waits for the description, and closes when the meeting ends", async () => {
    const p = await mainPage();
    const dir = await liveMeeting(p);
    const { page } = p;
    await page.getByRole("button", { name: "Take a photo" }).click();
    const dialog = page.getByTestId("camera-dialog");
    await dialog.getByRole("heading", { name: "Camera" }).waitFor();
    const take = dialog.getByRole("button", { name: /^Take/ });
    await take.waitFor();
    await until(() => page.evaluate(() => (document.querySelector("[data-testid=camera-video]") as HTMLVideoElement).videoWidth > 0), "camera picture");
    // The fake camera is listed after the default entry.
    const options = dialog.getByRole("combobox", { name: "Which camera" }).locator("option");
    await until(async () => (await options.count()) >= 2, "camera list");

    // Space takes the picture (frozen frame shown), R retakes, Space and Space again keeps it.
    await page.keyboard.press("Space");
    await dialog.getByTestId("camera-frozen").waitFor();
    await page.keyboard.press("r");
    await take.waitFor();
    await page.keyboard.press("Space");
    await dialog.getByRole("button", { name: /^Keep/ }).waitFor();
    await page.keyboard.press("Space");
    await dialog.getByRole("button", { name: /^Describing…/ }).waitFor();
    expect(await dialog.getByRole("button", { name: /^Describing…/ }).isDisabled()).toBe(true);

    await until(async () => (await docBytes(p, `${dir}/photo_01.jpg`)) !== null, "photo file");
    const photo = (await docBytes(p, `${dir}/photo_01.jpg`))!;
    expect([...photo.subarray(0, 3)]).toEqual(JPEG_SOI);
    expect(jpegSize(photo).width).toBeGreaterThan(0);
    const [req] = await describeCalls(p);
    expect(Object.keys(req)).toEqual(["imageBase64", "mime", "langName", "name", "transcriptTail"]);
    expect(req).toMatchObject({ mime: "image/jpeg", langName: "Norwegian", name: "Design review", transcriptTail: [] });
    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("(description pending)"), "pending line");

    await p.settle("ai_describe_image", { result: { text: "A test pattern\n  on a screen." } });
    await take.waitFor();
    expect(await take.isDisabled()).toBe(false);
    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("A test pattern on a screen."), "described line");
    expect(await doc(p, `${dir}/visual.txt`)).toMatch(/^\[\d\d:\d\d:\d\d\] photo_01\.jpg: A test pattern on a screen\.\n$/);
    expect(await page.getByTestId("image-row").textContent()).toContain("photo_01.jpg A test pattern on a screen.");

    // Ending the meeting closes the dialog and stops the camera.
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await dialog.waitFor({ state: "detached" });
    const camera = await traceOf(p, "camera");
    expect(camera.map((r) => r.at)).toEqual(["present", "opened", "kept", "cancelled"]);
    expect(camera[3]).toEqual({ at: "cancelled", reason: "disabled" });
    expect(camera[2]).toEqual({ at: "kept", bytes: photo.length });
    // A kept photo is no longer being delivered by a live camera.
    expect(await page.evaluate(() => (document.querySelector("video") as HTMLVideoElement | null)?.srcObject ?? null)).toBeNull();
    expect(p.pageErrors).toEqual([]);
  });

  it("falls back to the default camera when the stored one is gone, and keeps the stored choice", async () => {
    const p = await mainPage();
    // The stored choice is read when the page starts.
    await p.page.evaluate(() => localStorage.setItem("zonte-capture.cameraDeviceId", "no-such-camera"));
    await p.page.reload();
    await p.page.getByRole("heading", { name: "Home" }).waitFor();
    await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
    await liveMeeting(p);
    await p.page.getByRole("button", { name: "Take a photo" }).click();
    const dialog = p.page.getByTestId("camera-dialog");
    await dialog.getByTestId("camera-notice").getByText("using the default camera").waitFor();
    await dialog.getByRole("button", { name: /^Take/ }).waitFor();
    expect(await dialog.getByRole("combobox", { name: "Which camera" }).inputValue()).toBe("");
    expect(await p.page.evaluate(() => localStorage.getItem("zonte-capture.cameraDeviceId"))).toBe("no-such-camera");
    await p.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect((await traceOf(p, "camera")).at(-1)).toEqual({ at: "cancelled", reason: "user" });
  });
});

describe("camera failures", () => {
  // Chromium's test camera without its auto-accepting prompt: camera access is Playwright's to give.
  let noPrompt: Browser;
  beforeAll(async () => {
    noPrompt = await launchChromium(["--use-fake-device-for-media-stream"]);
  });
  afterAll(async () => {
    await noPrompt?.close();
  });

  it("shows the denied, busy and gone texts with Try again, and opens the camera once the cause is gone", async () => {
    // A camera held by another program: the page's getUserMedia answers as Chromium then does.
    const p = await openPage(noPrompt, suite.server.url, { answers: baseAnswers }, {
      beforeGoto: async (page) => {
        await page.addInitScript(() => {
          const md = navigator.mediaDevices;
          const real = md.getUserMedia.bind(md);
          md.getUserMedia = (c) =>
            (window as any).__cameraHeld ? Promise.reject(new DOMException("Could not start video source", "NotReadableError")) : real(c);
        });
      },
    });
    open.push(p);
    const { page } = p;
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
    await liveMeeting(p);
    const dialog = page.getByTestId("camera-dialog");
    const failure = dialog.getByTestId("camera-failure");
    const tryAgain = dialog.getByRole("button", { name: "Try again" });

    // Camera access not given.
    await page.getByRole("button", { name: "Take a photo" }).click();
    await failure.getByText("camera access is off — the camera could not be opened").waitFor();
    expect(await dialog.getByTestId("camera-video").isHidden()).toBe(true);
    expect(await dialog.getByRole("button", { name: /^Take/ }).count()).toBe(0);

    // Given now, but the camera is held elsewhere; then free.
    await p.context.grantPermissions(["camera"], { origin: suite.server.url });
    await page.evaluate(() => ((window as any).__cameraHeld = true));
    await tryAgain.click();
    await failure.getByText("the camera could not be started — is another app using it?").waitFor();
    await page.evaluate(() => ((window as any).__cameraHeld = false));
    await tryAgain.click();
    await dialog.getByRole("button", { name: /^Take/ }).waitFor();
    await until(() => page.evaluate(() => (document.querySelector("[data-testid=camera-video]") as HTMLVideoElement).videoWidth > 0), "camera picture");

    // The camera's track ends, as when it is unplugged: the stream is stopped and the text shown.
    await page.evaluate(() => {
      const stream = (document.querySelector("[data-testid=camera-video]") as HTMLVideoElement).srcObject as MediaStream;
      stream.getVideoTracks()[0].dispatchEvent(new Event("ended"));
    });
    await failure.getByText("the camera went away — is it still plugged in?").waitFor();
    expect(await page.evaluate(() => (document.querySelector("[data-testid=camera-video]") as HTMLVideoElement).srcObject)).toBeNull();
    await tryAgain.click();
    await dialog.getByRole("button", { name: /^Take/ }).waitFor();

    const camera = await traceOf(p, "camera");
    expect(camera.map((r) => r.at)).toEqual(["present", "failed", "failed", "opened", "gone", "opened"]);
    expect(camera.filter((r) => r.at === "failed")).toEqual([
      { at: "failed", failure: "denied", name: "NotAllowedError" },
      { at: "failed", failure: "busy", name: "NotReadableError" },
    ]);
    expect(p.pageErrors).toEqual([]);
  });
});

describe("pasted and picked images", () => {
  it("adds pasted PNG and JPEG, refuses other image types, leaves text alone, and keeps an image whose description failed", async () => {
    const p = await mainPage({ ai_describe_image: [{ error: "vendor down" }, { result: { text: "Second picture." } }] });
    const dir = await liveMeeting(p);
    const png = makePng(40, 20);
    const jpeg = Buffer.from(
      await p.page.evaluate(async () => {
        const c = document.createElement("canvas");
        c.width = 30;
        c.height = 10;
        c.getContext("2d")!.fillRect(0, 0, 30, 10);
        const blob = await new Promise<Blob>((r) => c.toBlob((b) => r(b!), "image/jpeg", 0.9));
        return Array.from(new Uint8Array(await blob.arrayBuffer()));
      }),
    );

    expect(await paste(p, { type: "image/png", base64: png.toString("base64") })).toBe(true);
    expect(await paste(p, { type: "image/gif", base64: "R0lGODlhAQABAAAAACw=" })).toBe(true);
    await p.page.getByTestId("images-notice").getByText("not a supported image — PNG or JPEG only").waitFor();
    expect(await paste(p, { text: "plain words" })).toBe(false);
    expect(await paste(p, { type: "image/jpeg", base64: jpeg.toString("base64") })).toBe(true);

    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("Second picture."), "both lines");
    // The GIF took no number; the files are the bytes as pasted.
    expect(await docBytes(p, `${dir}/photo_01.png`)).toEqual(png);
    expect(await docBytes(p, `${dir}/photo_02.jpg`)).toEqual(jpeg);
    const names = await p.page.evaluate((d) => (window as any).__fake.docNames(d) as string[], dir);
    expect(names.filter((n) => n.includes("photo_")).sort()).toEqual([`${dir}/photo_01.png`, `${dir}/photo_02.jpg`]);
    expect(await doc(p, `${dir}/visual.txt`)).toMatch(
      /^\[\d\d:\d\d:\d\d\] photo_01\.png: \(no description — failed\)\n\[\d\d:\d\d:\d\d\] photo_02\.jpg: Second picture\.\n$/,
    );
    const rows = p.page.getByTestId("image-row");
    expect(await rows.nth(0).textContent()).toContain("no description — failed");
    const visual = await traceOf(p, "visual");
    expect(visual).toContainEqual({ at: "added", file: "photo_01.png", source: "paste", bytes: png.length });
    expect(visual).toContainEqual({ at: "failed", file: "photo_01.png", reason: "error" });
    expect((await traceOf(p, "vision")).map((r) => [r.at, r.reason])).toEqual([["error", "error"], ["ok", undefined]]);

    // Once the meeting is no longer live an image (from any source) is refused and takes no number.
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    const answer = await p.page.evaluate(() =>
      window.__zonteAddImage!({ bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]), mime: "image/png", source: "paste" }),
    );
    expect(answer).toBe(false);
    expect(await paste(p, { type: "image/png", base64: png.toString("base64") })).toBe(false);
    const after = await p.page.evaluate((d) => (window as any).__fake.docNames(d) as string[], dir);
    expect(after.filter((n) => n.includes("photo_"))).toHaveLength(2);
  });

  it("a quit writes the description that arrived just before it into visual.txt", async () => {
    // A description answered after the meeting ended waits its half-second before "visual.txt" is
    // written; nothing is busy then, so Ctrl+Q quits at once and only the quit can write it.
    const p = await openPage(
      suite.browser,
      suite.server.url,
      { answers: { ...baseAnswers, set_busy: { result: null }, quit_app: { pending: true } } },
      { clock: true },
    );
    open.push(p);
    await p.page.getByRole("heading", { name: "Home" }).waitFor();
    await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
    const dir = await liveMeeting(p);
    expect(await paste(p, { type: "image/png", base64: makePng(40, 20).toString("base64") })).toBe(true);
    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("(description pending)"), "pending line");
    await p.page.evaluate(() => {
      window.__engine!.streamEnded();
      window.__engine!.eventEnd();
    });
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    const lastBusy = async () => JSON.stringify((await p.calls("set_busy")).at(-1)?.args);
    await until(async () => (await lastBusy()) === JSON.stringify({ modules: [] }), "not busy");
    await p.pauseClock();
    await p.settle("ai_describe_image", { result: { text: "The budget slide." } });
    await p.page.getByTestId("image-row").getByText("The budget slide.").waitFor();
    await p.fire("menu:quit");
    await until(async () => (await p.calls("quit_app")).length === 1, "quit_app");
    expect(await doc(p, `${dir}/visual.txt`)).toMatch(/^\[\d\d:\d\d:\d\d\] photo_01\.png: The budget slide\.\n$/);
  });

  it("keeps a refused paste's notice when an image pasted just before it is added after it", async () => {
    const p = await mainPage({ ai_describe_image: [{ result: { text: "A picture." } }] });
    await liveMeeting(p);
    const png = makePng(40, 20).toString("base64");
    // Both pastes in one go: the PNG is still being read when the GIF is refused.
    await p.page.evaluate((b64) => {
      for (const [type, data] of [["image/png", b64], ["image/gif", "R0lGODlhAQABAAAAACw="]]) {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "pasted", { type }));
        document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      }
    }, png);
    await until(async () => (await p.page.getByTestId("image-row").count()) === 1, "the PNG's row");
    // What the PNG's addition changes is drawn by the next frames.
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const notice = p.page.getByTestId("images-notice");
    expect(await notice.count()).toBe(1);
    expect(await notice.textContent()).toBe("not a supported image — PNG or JPEG only");
  });

  it("sends a large PNG as a JPEG of at most 1600 pixels on a white background, and the original to disk", async () => {
    const p = await mainPage();
    const dir = await liveMeeting(p);
    const big = makeNoisePng(1800, 300, true);
    expect(big.length).toBeGreaterThan(460_800);
    await paste(p, { type: "image/png", base64: big.toString("base64") });
    await until(async () => (await describeCalls(p)).length === 1, "describe call");
    const [req] = await describeCalls(p);
    expect(req.mime).toBe("image/jpeg");
    const wire = Buffer.from(req.imageBase64 as string, "base64");
    expect(wire.length).toBeLessThanOrEqual(460_800);
    expect([...wire.subarray(0, 3)]).toEqual(JPEG_SOI);
    const size = jpegSize(wire);
    expect(Math.max(size.width, size.height)).toBeLessThanOrEqual(1600);
    expect(size.width / size.height).toBeCloseTo(6, 1);
    // The transparent left half came out white.
    const corner = await p.page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
      const c = document.createElement("canvas");
      c.width = bmp.width;
      c.height = bmp.height;
      const g = c.getContext("2d")!;
      g.drawImage(bmp, 0, 0);
      return Array.from(g.getImageData(10, 10, 1, 1).data);
    }, req.imageBase64 as string);
    for (const v of corner.slice(0, 3)) expect(v).toBeGreaterThan(240);
    await until(async () => (await docBytes(p, `${dir}/photo_01.png`)) !== null, "photo file");
    expect(await docBytes(p, `${dir}/photo_01.png`)).toEqual(big);
  });
});

function rgbaBody(width: number, height: number, extra = 0): string {
  const b = Buffer.alloc(12 + width * height * 4 + extra);
  b.write("RGBA", 0, "latin1");
  b.writeUInt32LE(width, 4);
  b.writeUInt32LE(height, 8);
  for (let i = 12; i < 12 + width * height * 4; i += 4) b.set([0, 128, 255, 255], i);
  return b.toString("base64");
}

describe("screenshots", () => {
  it("saves RGBA pixels as a PNG of their size, shows the outcome notices, and takes one on the hotkey", async () => {
    const p = await mainPage({
      hotkey_register: { result: { state: "registered", key: "Ctrl+Shift+S" } },
      screenshot_take: { bytes: rgbaBody(7, 5) },
      ai_describe_image: { result: { text: "Slide title\n\n   the second line   \n" } },
    });
    const dir = await liveMeeting(p);
    const { page } = p;
    const button = page.getByRole("button", { name: "Screenshot", exact: true });
    await until(async () => (await button.getAttribute("title")) === "Screenshot shortcut: Ctrl+Shift+S", "shortcut tooltip");
    await button.click();
    await until(async () => ((await doc(p, `${dir}/visual.txt`)) ?? "").includes("¶"), "screenshot line");
    const png = (await docBytes(p, `${dir}/photo_01.png`))!;
    expect([...png.subarray(0, 4)]).toEqual(PNG_SIG);
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([7, 5]);
    expect(await doc(p, `${dir}/visual.txt`)).toMatch(/ photo_01\.png: Slide title ¶ the second line\n$/);
    expect(await page.getByTestId("image-row").textContent()).toMatch(/photo_01\.png Slide title$/);
    const [req] = await describeCalls(p);
    expect(req).toMatchObject({ mime: "image/png", kind: "screenshot" });

    // A body whose length does not match its size, then outcome words.
    const notice = page.getByTestId("screenshot-notice");
    await p.setAnswer("screenshot_take", { bytes: rgbaBody(7, 5, 1) });
    await button.click();
    await notice.getByText("The screenshot did not arrive. Try again.").waitFor();
    await p.setAnswer("screenshot_take", { result: { outcome: "cancelled" } });
    await page.evaluate(() => (window as any).__fake.fire("hotkey:screenshot"));
    await until(async () => (await p.calls("screenshot_take")).length === 3, "hotkey screenshot");
    expect((await p.calls("screenshot_take"))[2].args).toEqual({ origin: "shortcut" });
    expect(await notice.textContent()).toBe("The screenshot did not arrive. Try again.");
    expect(await p.calls("main_present")).toEqual([]);

    await p.setAnswer("screenshot_take", { result: { outcome: "unavailable" } });
    await page.evaluate(() => (window as any).__fake.fire("hotkey:screenshot"));
    await notice.getByText(/^Screenshots are not available on this computer/).waitFor();
    await until(async () => (await p.calls("main_present")).length === 1, "main window brought forward");
    expect((await traceOf(p, "screenshot")).map((r) => `${r.at}/${r.origin}`)).toEqual([
      "taken/main", "malformed/main", "cancelled/shortcut", "unavailable/shortcut",
    ]);

    // Refused: the notice offers the desktop's privacy settings; a desktop without a handler for
    // them makes the opener fail, which changes nothing on the page.
    await p.setAnswer("screenshot_take", { result: { outcome: "denied" } });
    await p.setAnswer("plugin:opener|open_url", { error: "no handler for settings://privacy" });
    await button.click();
    await notice.getByText(/^Zonte was not allowed to capture the screen\./).waitFor();
    await page.getByRole("button", { name: "Open system settings" }).click();
    await until(async () => (await p.calls("plugin:opener|open_url")).length === 1, "settings opened");
    expect((await p.calls("plugin:opener|open_url"))[0].args).toEqual({ url: "settings://privacy" });
    await new Promise((r) => setTimeout(r, 100));
    expect(await notice.getByText(/^Zonte was not allowed to capture the screen\./).count()).toBe(1);
    expect(p.pageErrors).toEqual([]);

    // Between meetings the hotkey does nothing and is unregistered.
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await until(async () => (await p.calls("hotkey_unregister")).length === 1, "unregister");
    await page.evaluate(() => (window as any).__fake.fire("hotkey:screenshot"));
    await new Promise((r) => setTimeout(r, 200));
    expect(await p.calls("screenshot_take")).toHaveLength(5);
    expect((await traceOf(p, "hotkey")).map((r) => r.at)).toEqual(["registered", "unregistered"]);
  });

  it("a screenshot that arrives after the meeting stopped is not added, says so, and leaves the window where it is", async () => {
    const p = await mainPage({ screenshot_take: { pending: true } });
    const dir = await liveMeeting(p);
    const { page } = p;
    await p.fire("hotkey:screenshot");
    await until(async () => (await p.calls("screenshot_take")).length === 1, "screenshot asked for");
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await until(async () => (await p.calls("hotkey_unregister")).length === 1, "images disabled");
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      (window as any).__fake.settle("screenshot_take", { result: bytes.buffer });
    }, makePng(8, 8).toString("base64"));
    const notice = page.getByTestId("screenshot-notice");
    await notice.getByText("not added — the meeting is no longer running", { exact: true }).waitFor();
    expect((await traceOf(p, "screenshot")).map((r) => `${r.at}/${r.origin}`)).toEqual(["taken/shortcut"]);
    const names = await page.evaluate((d) => (window as any).__fake.docNames(d) as string[], dir);
    expect(names).not.toContain(`${dir}/photo_01.png`);
    expect(await page.getByTestId("image-row").count()).toBe(0);
    // A refusal is not worth bringing the main window forward, unlike the other notices.
    expect(await p.calls("main_present")).toEqual([]);
    expect(p.pageErrors).toEqual([]);
  });

  it("answers the side panel's camera, screenshot and open-images requests once the meeting takes images", async () => {
    const p = await mainPage({ screenshot_take: { bytes: makePng(8, 8).toString("base64") } });
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    await pop.getByRole("button", { name: "In the room" }).click();
    await pop.getByTestId("popover-start").click();
    await until(async () => (await page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
    await page.evaluate(() => window.__engine!.reset(false));
    // Still connecting, never live yet: the meeting takes no images, so the panel's requests are ignored.
    await set(p, { state: "connecting" });
    for (const event of ["panel:camera", "panel:screenshot", "panel:open-images"]) await p.fire(event);
    await set(p, { state: "live", eventId: "local-1", legStatus: { you: true, them: null } });
    await page.getByTestId("session-strip").getByText("live").waitFor();
    const dir = `Zonte/events/${(await page.evaluate(() => window.__probe!.meeting()))!.folderName}`;

    // Live, without images: "open images" has nothing to show; a screenshot is the panel's.
    await p.fire("panel:open-images");
    await p.fire("panel:screenshot");
    await until(async () => (await docBytes(p, `${dir}/photo_01.png`)) !== null, "panel screenshot");
    expect((await p.calls("screenshot_take")).map((c) => c.args)).toEqual([{ origin: "panel" }]);
    expect(await page.getByTestId("camera-dialog").count()).toBe(0);
    expect(await page.getByTestId("all-images-dialog").count()).toBe(0);
    expect(await p.calls("main_present")).toHaveLength(0);

    // The camera opens on the main window, which is brought forward.
    await p.fire("panel:camera");
    const camera = page.getByTestId("camera-dialog");
    await camera.waitFor();
    await until(async () => (await p.calls("main_present")).length === 1, "presented for the camera");
    await page.keyboard.press("Escape");
    await camera.waitFor({ state: "detached" });

    // With an image, "open images" brings the main window forward with all of them.
    await p.fire("panel:open-images");
    const all = page.getByTestId("all-images-dialog");
    await all.waitFor();
    expect(await all.getByTestId("all-images-row").count()).toBe(1);
    await until(async () => (await p.calls("main_present")).length === 2, "presented for the images");
    expect(await p.calls("screenshot_take")).toHaveLength(1);
  });

  it("lists more than three images in the All images dialog with their pictures", async () => {
    const p = await mainPage({
      screenshot_take: { bytes: makePng(8, 8).toString("base64") },
      ai_describe_image: { result: { text: "Line one\nLine two" } },
    });
    const dir = await liveMeeting(p);
    const button = p.page.getByRole("button", { name: "Screenshot", exact: true });
    for (let i = 1; i <= 4; i++) {
      await button.click();
      await until(async () => (await docBytes(p, `${dir}/photo_0${i}.png`)) !== null, `screenshot ${i}`);
    }
    expect(await p.page.getByTestId("image-row").count()).toBe(3);
    await p.page.getByTestId("all-images-link").getByText("All 4 images").click();
    const dialog = p.page.getByTestId("all-images-dialog");
    await dialog.getByRole("heading", { name: "All images" }).waitFor();
    expect(await dialog.getByTestId("all-images-row").count()).toBe(4);
    await until(() => dialog.locator("img").evaluateAll((imgs) => imgs.length === 4 && imgs.every((i) => (i as HTMLImageElement).naturalWidth === 8)), "pictures");
    expect(await dialog.getByText("Line two").count()).toBe(4);
    await p.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });
});
