// The calendar's part in a meeting: the details filled from the linked event before Start, and the
// event linked at Start recorded in "meeting.json".
import { describe, expect, it } from "vitest";
import { openPage, startAnswers, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const { open } = suite;

const baseAnswers: FakeConfig["answers"] = startAnswers;

async function mainPage(answers: FakeConfig["answers"]) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);

async function startAndGoLive(p: OpenPage) {
  const { page } = p;
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "Online call" }).click();
  await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await p.page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
  await p.page.evaluate(() => {
    window.__engine!.reset(true);
    window.__engine!.set({ state: "live", eventId: "local-7", legStatus: { you: true, them: true } });
  });
  await until(async () => (await p.page.evaluate(() => window.__probe!.meeting())) !== undefined, "meeting folder");
  return `Zonte/events/${(await p.page.evaluate(() => window.__probe!.meeting()))!.folderName}`;
}

const linked = {
  id: "ev-42",
  title: "Budget review",
  start: "2026-03-02T09:00:00Z",
  attendees: [{ name: "Ada Lund", email: "ada@x.no" }, { email: "bo@x.no" }],
};

describe("calendar prefill and event link", () => {
  it("fills the empty details from the linked event, asks again at Start preferring it, and records it", async () => {
    const p = await mainPage({ calendar_linked_event: { result: linked } });
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    const title = page.getByRole("textbox", { name: "Meeting title" });
    await until(async () => (await title.inputValue()) === "Budget review", "prefilled title");
    expect(await page.getByRole("textbox", { name: "Participants" }).inputValue()).toBe("Ada Lund, bo@x.no");
    // What the user types stays: the next prefill (Start) fills nothing over it.
    await page.getByRole("textbox", { name: "Participants" }).fill("Just us");
    const dir = await startAndGoLive(p);
    expect(await page.getByRole("textbox", { name: "Participants" }).inputValue()).toBe("Just us");
    const asked = (await p.calls("calendar_linked_event")).map((c) => c.args);
    expect(asked).toEqual([
      { prefer: null, atStart: false },
      { prefer: null, atStart: false },
      { prefer: "ev-42", atStart: true },
    ]);
    await until(async () => JSON.parse((await doc(p, `${dir}/meeting.json`)) ?? "{}").calendarEvent !== undefined, "calendar event in meeting.json");
    const meeting = JSON.parse((await doc(p, `${dir}/meeting.json`))!);
    expect(meeting).toMatchObject({ name: "Budget review", participants: "Just us", calendarEvent: linked });
  });

  it("with no linked event (or a failing call) changes nothing and records no event", async () => {
    const p = await mainPage({ calendar_linked_event: [{ result: null }, { error: "calendar down" }] });
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    await until(async () => (await p.calls("calendar_linked_event")).length === 1, "first prefill");
    const dir = await startAndGoLive(p);
    expect(await page.getByRole("textbox", { name: "Meeting title" }).inputValue()).toBe("");
    expect((await p.calls("calendar_linked_event")).map((c) => c.args)).toEqual([
      { prefer: null, atStart: false },
      { prefer: null, atStart: false },
      { prefer: null, atStart: true },
    ]);
    await until(async () => (await doc(p, `${dir}/meeting.json`)) !== null, "meeting.json");
    expect(JSON.parse((await doc(p, `${dir}/meeting.json`))!).calendarEvent).toBeUndefined();
  });
});
