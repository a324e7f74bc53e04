// The meeting prompt page in Chromium: what it shows for each kind of prompt, and the answers it
// sends as global events, with the page clock for the 15 s time-out.
import { describe, expect, it } from "vitest";
import { openPage, usePages, type OpenPage } from "./harness";

const suite = usePages();
const { open } = suite;

async function detectPage() {
  const p = await openPage(suite.browser, suite.server.url, {}, { label: "detect", path: "/detect", clock: true });
  open.push(p);
  await p.page.waitForFunction(() => (window as any).__fake.emitted.some((e: { event: string }) => e.event === "detect:ready"));
  return p;
}

const answers = (p: OpenPage) =>
  p.page.evaluate(() =>
    (window as any).__fake.emitted
      .filter((e: { event: string }) => e.event !== "detect:ready")
      .map((e: { event: string; payload: unknown; target?: string }) => [e.event, e.payload, e.target ?? null]),
  ) as Promise<[string, unknown, string | null][]>;

const event = { id: "cal-9", title: "Quarterly review", conference: "meet" };

describe("meeting prompt page", () => {
  it.each([
    [{ key: "k", name: "Teams", kind: "meeting" }, "Teams call detected", true],
    [{ key: "k", name: "Firefox", kind: "browser" }, "Firefox is using your microphone", true],
    [{ key: "k", name: "Firefox", kind: "browser", event }, "Quarterly review (Meet)", true],
    [{ key: "k", name: "Teams", kind: "meeting", event }, "Quarterly review (Teams)", true],
    [{ key: "k", name: "Calendar", kind: "meeting", source: "calendar", event }, "Quarterly review starts in a minute", false],
  ])("titles %j", async (prompt, title, menu) => {
    const p = await detectPage();
    expect(await p.page.getByRole("alertdialog").count()).toBe(0);
    await p.fire("detect:show", prompt);
    const dialog = p.page.getByRole("alertdialog");
    await dialog.waitFor();
    expect(await dialog.getByRole("heading").textContent()).toBe(title);
    expect(await dialog.getByText("Start Zonte to capture this meeting?").count()).toBe(1);
    expect(await p.page.getByTestId("detect-more").count()).toBe(menu ? 1 : 0);
    await p.context.close();
  });

  it("answers once per prompt: a replacing prompt restarts the 15 s, hide answers nothing, and each button sends its event", async () => {
    const p = await detectPage();
    const { page } = p;
    await page.clock.pauseAt(new Date("2026-03-02T09:01:00Z"));
    await p.fire("detect:show", { key: "first", name: "Teams", kind: "meeting" });
    await page.clock.runFor(10_000);
    await p.fire("detect:show", { key: "second", name: "Zoom", kind: "meeting", event });
    await page.clock.runFor(14_000);
    expect(await answers(p)).toEqual([]);
    await page.clock.runFor(1_000);
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    expect(await answers(p)).toEqual([["detect:closed", { key: "second", eventId: "cal-9" }, null]]);

    await p.fire("detect:show", { key: "h", name: "Teams", kind: "meeting" });
    await p.fire("detect:hide");
    await page.clock.runFor(20_000);
    expect(await answers(p)).toHaveLength(1);

    await p.fire("detect:show", { key: "a", name: "Teams", kind: "meeting" });
    await page.getByRole("button", { name: "Start Zonte" }).click();
    await p.fire("detect:show", { key: "b", name: "Teams", kind: "meeting" });
    await page.getByRole("button", { name: "Not now" }).click();
    await p.fire("detect:show", { key: "c", name: "Teams", kind: "meeting" });
    await page.getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: "Don’t ask for Teams" }).click();
    await page.clock.runFor(20_000);
    expect((await answers(p)).slice(1)).toEqual([
      ["detect:start", { key: "a" }, null],
      ["detect:not-now", { key: "b" }, null],
      ["detect:mute", { key: "c", name: "Teams" }, null],
    ]);
  });
});
