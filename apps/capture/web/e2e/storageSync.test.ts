// When the main page hands meeting folders to storage sync, with the page clock: the sweep 3 s
// after start, the folder sync when the meeting is over and again for a late summary (never two at
// once), the images' settled descriptions in "meeting.json" before the upload while the module
// stays busy, and a latched sign-in shown as "sync off" with nothing sent.
import { describe, expect, it } from "vitest";
import { goLive, openMainPage, startMeeting, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { makePng } from "./png";

const suite = usePages();
const on = { configured: true, signedIn: true, latched: null, account: "acct", container: "meetings" };
const mainPage = (answers: FakeConfig["answers"]) => openMainPage(suite, { answers }, { clock: true });

const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);

/** Starts an online call and brings it live; answers the meeting folder's name. */
async function liveMeeting(p: OpenPage) {
  await startMeeting(p);
  return goLive(p, "local-3");
}

async function meetingOver(p: OpenPage) {
  const folder = await liveMeeting(p);
  await p.page.evaluate(() => window.__engine!.set({ state: "disconnected" }));
  return folder;
}

describe("storage sync triggers", () => {
  it("sweeps 3 s after start excluding nothing, then syncs the finished meeting and reruns once per late summary", async () => {
    const p = await mainPage({
      storage_sync_status: { result: on },
      storage_sync_sweep: { result: { status: "synced", uploaded: 0, failed: 0, code: null } },
      storage_sync_folder: { pending: true },
    });
    const elapsed = await p.pauseClock();
    if (elapsed < 2_900) {
      await p.page.clock.runFor(2_900 - elapsed);
      expect(await p.calls("storage_sync_sweep")).toHaveLength(0);
    }
    await p.page.clock.runFor(200);
    await until(async () => (await p.calls("storage_sync_sweep")).length === 1, "sweep");
    expect((await p.calls("storage_sync_sweep"))[0].args).toEqual({ exclude: null });
    await until(async () => (await traceOf(p, "storage_sync")).length === 1, "sweep traced");
    expect(await traceOf(p, "sync_sweep_start")).toEqual([{ enabled: true }]);
    expect(await traceOf(p, "storage_sync")).toEqual([{ status: "synced", code: null }]);
    await p.page.clock.resume();

    const folder = await meetingOver(p);
    await until(async () => (await p.calls("storage_sync_folder")).length === 1, "folder sync");
    expect((await p.calls("storage_sync_folder"))[0].args).toEqual({ folder });
    const view = p.page.getByTestId("capture-view");
    await view.getByText("sync…").waitFor();

    // Two summaries while the first sync runs: one more sync after it, never two at once.
    await p.page.evaluate(() => window.__engine!.summary("en", "First summary"));
    await p.page.evaluate(() => window.__engine!.summary("no", "Andre sammendrag"));
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.calls("storage_sync_folder")).toHaveLength(1);
    await p.settle("storage_sync_folder", { result: { status: "partial", uploaded: 1, failed: 1, code: "Upload" } });
    await until(async () => (await p.calls("storage_sync_folder")).length === 2, "rerun");
    await p.settle("storage_sync_folder", { result: { status: "synced", uploaded: 2, failed: 0, code: null } });
    await view.getByText("synced ✓").waitFor();
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.calls("storage_sync_folder")).toHaveLength(2);
    expect((await traceOf(p, "storage_sync")).slice(1)).toEqual([
      { status: "partial", code: "Upload" },
      { status: "synced", code: null },
    ]);
  });

  it("a folder handed to the meeting bus is synced at once", async () => {
    const p = await mainPage({
      storage_sync_status: { result: on },
      storage_sync_sweep: { result: { status: "synced", uploaded: 0, failed: 0, code: null } },
      storage_sync_folder: { result: { status: "synced", uploaded: 3, failed: 0, code: null } },
    });
    await p.page.evaluate(() => window.__probe!.syncFolder("imported_2026-03-02_090000"));
    await until(async () => (await p.calls("storage_sync_folder")).length === 1, "folder sync");
    expect((await p.calls("storage_sync_folder"))[0].args).toEqual({ folder: "imported_2026-03-02_090000" });
    await until(async () => (await traceOf(p, "storage_sync")).some((r) => r.status === "synced" && r.code === null), "sync traced");
  });

  it("lists the images in meeting.json, amends their settled states before the folder sync, and stays busy finalizing while it runs", async () => {
    const p = await mainPage({
      storage_sync_status: { result: on },
      storage_sync_sweep: { result: { status: "synced", uploaded: 0, failed: 0, code: null } },
      storage_sync_folder: { pending: true },
      ai_describe_image: { pending: true },
      main_present: { result: true },
      hotkey_register: { result: { state: "unsupported" } },
      hotkey_unregister: { result: null },
    });
    const { page } = p;
    const dir = `Zonte/events/${await liveMeeting(p)}`;
    const pasted = await page.evaluate((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "x.png", { type: "image/png" }));
      const ev = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
      document.body.dispatchEvent(ev);
      return ev.defaultPrevented;
    }, makePng(4, 3).toString("base64"));
    expect(pasted).toBe(true);

    // While the meeting runs, meeting.json lists the image as it stands.
    const meta = async () => JSON.parse((await p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, `${dir}/meeting.json`)) ?? "{}");
    await until(async () => (await meta()).visuals !== undefined, "image listed in meeting.json");
    const [listed] = (await meta()).visuals;
    expect(listed).toEqual({ file: "photo_01.png", takenAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/), source: "paste", status: "pending" });

    // The meeting ends with its captions, so the rollup is written at once and only the sync can
    // keep the module busy. The sync waits for the running description.
    await page.evaluate(() => {
      window.__engine!.streamEnded();
      window.__engine!.eventEnd();
      window.__engine!.set({ state: "disconnected", legStatus: { you: null, them: null } });
    });
    const lastBusy = async () => ((await p.calls("set_busy")).at(-1)!.args as { modules: string[] }).modules;
    await page.getByTestId("capture-view").getByText("sync…").waitFor();
    await page.getByTestId("session-strip").getByText("finalizing").waitFor();
    expect(await lastBusy()).toEqual(["capture"]);
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.calls("storage_sync_folder")).toHaveLength(0);

    await p.settle("ai_describe_image", { result: { text: "A small test picture." } });
    await until(async () => (await p.calls("storage_sync_folder")).length === 1, "folder sync");
    expect((await meta()).visuals).toEqual([{ ...listed, status: "described" }]);
    expect(await traceOf(p, "save")).toContainEqual({ what: "meeting_json", at: "amend" });
    expect(await lastBusy()).toEqual(["capture"]);

    // The sync's end ends the busy time.
    await p.settle("storage_sync_folder", { result: { status: "synced", uploaded: 6, failed: 0, code: null } });
    await until(async () => (await lastBusy()).length === 0, "not busy");
    await page.getByTestId("capture-view").getByText("synced ✓").waitFor();
    expect(await page.getByTestId("session-strip").count()).toBe(0);
  });

  it("waits 15 s at most for a description that never comes, then syncs with the image still pending", async () => {
    const p = await mainPage({
      storage_sync_status: { result: on },
      storage_sync_sweep: { result: { status: "synced", uploaded: 0, failed: 0, code: null } },
      storage_sync_folder: { pending: true },
      ai_describe_image: { pending: true },
      main_present: { result: true },
      hotkey_register: { result: { state: "unsupported" } },
      hotkey_unregister: { result: null },
    });
    const { page } = p;
    const dir = `Zonte/events/${await liveMeeting(p)}`;
    await page.evaluate((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "x.png", { type: "image/png" }));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
    }, makePng(4, 3).toString("base64"));
    await until(async () => (await p.calls("ai_describe_image")).length === 1, "description asked");

    // From the end on, page time moves only as the test says.
    await p.pauseClock();
    await page.evaluate(() => {
      window.__engine!.streamEnded();
      window.__engine!.eventEnd();
      window.__engine!.set({ state: "disconnected", legStatus: { you: null, them: null } });
    });
    // The page's effects run on animation frames, so the wait begins within the first moments.
    await page.clock.runFor(14_000);
    await page.getByTestId("capture-view").getByText("sync…").waitFor();
    expect(await p.calls("storage_sync_folder")).toHaveLength(0);
    await page.clock.runFor(1_500);
    await until(async () => (await p.calls("storage_sync_folder")).length === 1, "folder sync after the limit");
    const meta = JSON.parse((await page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, `${dir}/meeting.json`)) ?? "{}");
    expect(meta.visuals.map((v: { status: string }) => v.status)).toEqual(["pending"]);
  });

  it("a latched sign-in shows sync off at the first test and sends nothing", async () => {
    const p = await mainPage({ storage_sync_status: { result: { ...on, latched: "AuthenticationFailed" } } });
    await p.page.getByRole("button", { name: "Start meeting" }).click();
    await p.page.getByRole("button", { name: "Sync off — open Settings" }).waitFor({ timeout: 15_000 });
    expect(await traceOf(p, "sync_sweep_start")).toEqual([{ enabled: false }]);
    await meetingOver(p);
    await until(async () => (await p.calls("storage_sync_status")).length === 2, "status asked at the end");
    await new Promise((r) => setTimeout(r, 300));
    expect(await p.calls("storage_sync_sweep")).toHaveLength(0);
    expect(await p.calls("storage_sync_folder")).toHaveLength(0);
  });
});
