import { describe, expect, it } from "vitest";
import { focusWhenShown, openPage, untilWithin, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { makePng } from "./png";

const suite = usePages();
const { open } = suite;

const row = {
  id: "m1",
  title: "Design review",
  date: Date.UTC(2026, 2, 2, 9, 30),
  length_s: 1800,
  people: [],
  photos: 3,
  screenshots: 0,
  kind: "live",
  ended: true,
};

async function meetingWithImages(lines: string[], binaryDocs: Record<string, string>) {
  const answers: FakeConfig["answers"] = {
    set_busy: { result: null },
    login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" } } },
    calendar_status_get: { result: { supported: false, providers: [] } },
    check_update: { result: null },
    index_status: { result: { meetings: 1, last_read_at: null } },
    index_scan: { result: { added: 0, changed: 0, removed: 0 } },
    index_list: { result: { meetings: [row], total: 1 } },
    index_meeting: { result: { meeting: row, files: [{ name: "visual.txt", source: "visual", lang: null }] } },
    index_lines: { result: { from: 1, lines, truncated: false, fp: "v" } },
  };
  const p = await openPage(suite.browser, suite.server.url, { answers, binaryDocs });
  open.push(p);
  const warnings: string[] = [];
  p.page.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.getByRole("link", { name: "Meetings" }).click();
  await p.page.getByTestId("meeting-row").click();
  await p.page.getByTestId("meeting-page").getByRole("heading", { name: "Design review" }).waitFor();
  return { ...p, warnings };
}

const readPaths = async (p: OpenPage) =>
  (await p.calls("plugin:fs|read_file")).map((c) => (c.args as any).path as string).filter((x) => x.startsWith("Zonte/events/"));
const b64 = (b: Buffer) => b.toString("base64");
const docPath = (name: string) => `Zonte/events/m1/${name}`;

const until = untilWithin(10_000, 25);

describe("Meeting page pictures", () => {
  it("shows shrunk previews, small pictures as read, and the missing text for pictures it cannot or may not read", async () => {
    const p = await meetingWithImages(
      [
        "[00:00:10] photo_01.png: Whiteboard ¶ Q3 plan ¶ blue ink",
        "[00:00:20] photo_02.png: Sticky note",
        "[00:00:30] photo_03.jpg: Taken, then deleted",
        "[00:00:40] photo_04.gif: Another kind",
        "A line that names no picture",
      ],
      {
        [docPath("photo_01.png")]: b64(makePng(800, 600)),
        [docPath("photo_02.png")]: b64(makePng(100, 80)),
        [docPath("photo_04.gif")]: b64(makePng(10, 10)),
      },
    );
    const { page } = p;
    const big = page.getByRole("button", { name: "Show photo_01.png at full size" });
    const small = page.getByRole("button", { name: "Show photo_02.png at full size" });
    await big.waitFor();
    await small.waitFor();
    const imageOf = (name: string) =>
      page.evaluate(async (n) => {
        const img = document.querySelector<HTMLImageElement>(`[data-picture="${n}"] img`)!;
        await img.decode();
        const blob = await (await fetch(img.src)).blob();
        return { width: img.naturalWidth, height: img.naturalHeight, type: blob.type };
      }, name);
    // 800 × 600 fits 336 × 224 as 299 × 224, drawn again as JPEG; 100 × 80 already fits and stays as read.
    expect(await imageOf("photo_01.png")).toEqual({ width: 299, height: 224, type: "image/jpeg" });
    expect(await imageOf("photo_02.png")).toEqual({ width: 100, height: 80, type: "image/png" });
    const missing = "This picture could not be read from the meeting folder.";
    await page.locator('[data-picture="photo_03.jpg"]').getByText(missing).waitFor();
    await page.locator('[data-picture="photo_04.gif"]').getByText(missing).waitFor();
    expect(await page.locator(".picture-box").count()).toBe(4);
    // The gif is never read; the read that failed is logged.
    expect((await readPaths(p)).sort()).toEqual([docPath("photo_01.png"), docPath("photo_02.png"), docPath("photo_03.jpg")]);
    expect(p.warnings).toEqual(["meetings: picture read failed"]);
    expect(p.pageErrors).toEqual([]);
  });

  it("opens a picture full size: Close keeps the focus, Escape and the backdrop close it, the page behind is inert", async () => {
    const p = await meetingWithImages(["[00:00:10] photo_01.png: Whiteboard"], {
      [docPath("photo_01.png")]: b64(makePng(800, 600)),
    });
    const { page } = p;
    const preview = page.getByRole("button", { name: "Show photo_01.png at full size" });
    const focusAtShow = await focusWhenShown(page, '[data-testid="picture-viewer"]');
    await preview.click();
    const viewer = page.getByRole("dialog", { name: "photo_01.png" });
    await viewer.waitFor();
    await viewer.getByText("photo_01.png", { exact: true }).waitFor();
    const close = viewer.getByRole("button", { name: "Close" });
    const focusedIsClose = () => close.evaluate((b) => document.activeElement === b);
    expect(await focusAtShow()).toBe("Close");
    expect(await focusedIsClose()).toBe(true);
    await page.keyboard.press("Tab");
    expect(await focusedIsClose()).toBe(true);
    await page.keyboard.press("Shift+Tab");
    expect(await focusedIsClose()).toBe(true);
    const full = await viewer.locator("img").evaluate(async (img: HTMLImageElement) => {
      await img.decode();
      return { width: img.naturalWidth, height: img.naturalHeight, src: img.src };
    });
    expect([full.width, full.height]).toEqual([800, 600]);
    expect(await page.evaluate(() => document.getElementById("root")!.inert)).toBe(true);
    // The picture was read again for the viewer.
    expect((await readPaths(p)).filter((x) => x === docPath("photo_01.png"))).toHaveLength(2);
    // A click on the picture itself keeps the viewer open.
    await viewer.locator("img").click();
    expect(await viewer.isVisible()).toBe(true);

    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
    expect(await preview.evaluate((b) => document.activeElement === b)).toBe(true);
    expect(await page.evaluate(() => document.getElementById("root")!.inert)).toBe(false);
    // The full-size picture is freed with the viewer.
    expect(await page.evaluate((src) => fetch(src).then(() => "kept", () => "freed"), full.src)).toBe("freed");

    await preview.click();
    await viewer.waitFor();
    await page.mouse.click(5, 700); // the backdrop's lower left corner
    await viewer.waitFor({ state: "detached" });
    expect(await preview.evaluate((b) => document.activeElement === b)).toBe(true);
    expect(p.pageErrors).toEqual([]);
  });

  it("reads previews only near the visible area and frees those far away", async () => {
    const names = Array.from({ length: 60 }, (_, i) => `photo_${String(i + 1).padStart(2, "0")}.png`);
    const picture = b64(makePng(40, 30));
    const p = await meetingWithImages(
      names.map((n, i) => `[00:${String(i).padStart(2, "0")}:00] ${n}: Picture ${i + 1}`),
      Object.fromEntries(names.map((n) => [docPath(n), picture])),
    );
    const { page } = p;
    await page.getByRole("button", { name: "Show photo_01.png at full size" }).waitFor();
    // The view is about 700 px high and a picture line about 130 px: the near ones, not all 60.
    await until(async () => (await readPaths(p)).length > 3, "the near pictures");
    await page.waitForTimeout(500);
    const first = await readPaths(p);
    expect(first.length).toBeLessThan(30);
    expect(first).not.toContain(docPath("photo_60.png"));
    expect(await page.locator('[data-picture="photo_60.png"] .picture-placeholder').count()).toBe(1);

    await page.locator(".view-area").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.getByRole("button", { name: "Show photo_60.png at full size" }).waitFor();
    // Far above now: its preview is freed and shows the placeholder again.
    await until(async () => (await page.locator('[data-picture="photo_01.png"] .picture-placeholder').count()) === 1, "release");
    expect(await page.locator('[data-picture="photo_01.png"] img').count()).toBe(0);
    const afterScroll = await readPaths(p);
    expect(afterScroll.length).toBeLessThan(60);

    await page.locator(".view-area").evaluate((el) => el.scrollTo(0, 0));
    await page.getByRole("button", { name: "Show photo_01.png at full size" }).waitFor();
    expect((await readPaths(p)).filter((x) => x === docPath("photo_01.png"))).toHaveLength(2);
    expect(p.pageErrors).toEqual([]);
  });
});
