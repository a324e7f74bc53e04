// The calendar's part in a meeting: the details filled from the linked event before Start, and the
// event linked at Start recorded in "meeting.json".
import { describe, expect, it } from "vitest";
import { goLive, openMainPage, startMeeting, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const mainPage = (answers: FakeConfig["answers"]) => openMainPage(suite, { answers });

const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);

/** Starts an online call from the Capture view and brings it live; answers the meeting folder. */
async function startAndGoLive(p: OpenPage) {
  await startMeeting(p, { fromHome: false });
  return `Zonte/events/${await goLive(p, "local-7")}`;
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
