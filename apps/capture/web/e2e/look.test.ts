// The looks that carry meaning, as Chromium computes them from the stylesheet: the newest caption
// in view, dimmed source lines and the italic interim line, the pressed language chips and tab,
// the images strip's short lines, and a picture viewer's Close that can be read.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { goLive, openMainPage, openPage, startMeeting, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { makePng } from "./png";

const suite = usePages();

const style = (l: Locator, ...props: string[]) =>
  l.evaluate((el, ps) => {
    const s = getComputedStyle(el);
    return Object.fromEntries(ps.map((p) => [p, s.getPropertyValue(p)]));
  }, props);

/** The box of an element against the window: whether all of it can be seen. */
const inWindow = (l: Locator) =>
  l.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { top: Math.round(r.top), bottom: Math.round(r.bottom), window: innerHeight, seen: r.top >= 0 && r.bottom <= innerHeight && r.height > 0 };
  });

/** WCAG contrast of an element's text colour on its own background, both read back as sRGB pixels. */
const contrast = (l: Locator) =>
  l.evaluate((el) => {
    const rgb = (colour: string) => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      const g = canvas.getContext("2d")!;
      g.fillStyle = colour;
      g.fillRect(0, 0, 1, 1);
      return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
    };
    const luminance = (c: number[]) => {
      const [r, g, b] = c.map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const s = getComputedStyle(el);
    const [a, b] = [luminance(rgb(s.color)), luminance(rgb(s.backgroundColor))];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  });

async function pushFinals(p: OpenPage, from: number, count: number) {
  await p.page.evaluate(
    ([start, n]) => {
      for (let i = start; i < start + n; i++)
        window.__engine!.push({ leg: i % 2 ? "them" : "you", kind: "final", text: `Line ${i} of what was said in the meeting so far` });
    },
    [from, count] as const,
  );
}

describe("the Capture view's looks", () => {
  it("keeps the newest caption in view at any window height, dims source lines, and shows the interim line dimmed in italics", async () => {
    const p = await openMainPage(suite, {
      answers: {
        main_present: { result: true },
        hotkey_register: { result: { state: "unsupported" } },
        hotkey_unregister: { result: null },
        screenshot_take: { bytes: makePng(8, 8).toString("base64") },
        ai_describe_image: { result: { text: "A whiteboard with the plan" } },
      },
    });
    const { page } = p;
    await page.setViewportSize({ width: 1280, height: 740 });
    await startMeeting(p);
    await goLive(p, "local-1");
    // The images strip above the notes as the issue saw it: an image listed under the buttons.
    await page.getByRole("button", { name: "Screenshot", exact: true }).click();
    await page.getByTestId("image-row").getByText("A whiteboard with the plan").waitFor();

    const captions = page.getByTestId("captions");
    await pushFinals(p, 1, 60);
    await captions.getByText("Line 60 of", { exact: false }).waitFor();
    await page.evaluate(() => window.__engine!.push({ leg: "you", kind: "interim", text: "and then the newest words" }));
    const interim = captions.locator('[data-kind="interim"]');
    await interim.waitFor();
    await until(async () => (await inWindow(interim)).seen, "the interim line in view");

    const source = captions.locator('[data-kind="source"] .caption-text').last();
    const title = page.getByRole("textbox", { name: "Meeting title" });
    const sourceLook = await style(source, "color");
    expect(sourceLook.color).not.toBe((await style(title, "color")).color);
    expect(await style(interim.locator(".caption-text"), "color", "font-style")).toEqual({ ...sourceLook, "font-style": "italic" });

    // A shorter window, and the list grows again: its newest line is in view once more.
    for (const height of [520, 900]) {
      await page.setViewportSize({ width: 1100, height });
      await pushFinals(p, height, 3);
      const newest = captions.getByText(`Line ${height + 2} of`, { exact: false });
      await newest.waitFor();
      await until(async () => (await inWindow(newest)).seen, `the newest line in view at ${height} px`);
    }

    // Each of the latest images is one line, without a list marker.
    const row = page.getByTestId("image-row");
    const line = await row.evaluate((li) => ({ height: li.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(li).lineHeight) || 16, marker: getComputedStyle(li).listStyleType }));
    expect(line.marker).toBe("none");
    expect(line.height).toBeLessThan(line.lineHeight * 2);
    expect(p.pageErrors).toEqual([]);
  });

  it("marks the pressed language chip in both rows of the setup, and the current tab", async () => {
    const p = await openMainPage(suite);
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    const tabs = page.getByRole("tablist");
    const current = await style(tabs.getByRole("tab", { name: "Live" }), "border-bottom-color", "font-weight");
    const other = await style(tabs.getByRole("tab", { name: "Upload a file" }), "border-bottom-color", "font-weight");
    expect(current["border-bottom-color"]).not.toBe(other["border-bottom-color"]);
    expect(current["font-weight"]).not.toBe(other["font-weight"]);

    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "DE" }).click();
    for (const [group, pressed] of [["You speak", "NO"], ["They speak", "DE"]]) {
      const chips = pop.getByRole("group", { name: group });
      await until(async () => (await chips.getByRole("button", { name: pressed }).getAttribute("aria-pressed")) === "true", `${pressed} pressed`);
      const on = await style(chips.getByRole("button", { name: pressed }), "background-color");
      const off = await style(chips.getByRole("button", { name: "ZH" }), "background-color");
      expect(on["background-color"], group).not.toBe(off["background-color"]);
    }
  });
});

describe("the picture viewer", () => {
  it("shows its Close button readable on the dark bar", async () => {
    const row = { id: "m1", title: "Design review", date: Date.UTC(2026, 2, 2, 9, 30), length_s: 1800, people: [], photos: 1, screenshots: 0, kind: "live", ended: true };
    const answers: FakeConfig["answers"] = {
      set_busy: { result: null },
      login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" } } },
      calendar_status_get: { result: { supported: false, providers: [] } },
      check_update: { result: null },
      index_status: { result: { meetings: 1, last_read_at: null } },
      index_scan: { result: { added: 0, changed: 0, removed: 0 } },
      index_list: { result: { meetings: [row], total: 1 } },
      index_meeting: { result: { meeting: row, files: [{ name: "visual.txt", source: "visual", lang: null }] } },
      index_lines: { result: { from: 1, lines: ["[00:00:10] photo_01.png: Whiteboard"], truncated: false, fp: "v" } },
    };
    const p = await openPage(suite.browser, suite.server.url, {
      answers,
      binaryDocs: { "Zonte/events/m1/photo_01.png": makePng(400, 300).toString("base64") },
    });
    suite.open.push(p);
    const page: Page = p.page;
    await page.getByRole("link", { name: "Meetings" }).click();
    await page.getByTestId("meeting-row").click();
    await page.getByRole("button", { name: "Show photo_01.png at full size" }).click();
    const close = page.getByRole("dialog", { name: "photo_01.png" }).getByRole("button", { name: "Close" });
    await close.waitFor();
    expect(await contrast(close)).toBeGreaterThanOrEqual(4.5);
  });
});
