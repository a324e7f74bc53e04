// When the main page hands meeting folders to storage sync, with the page clock: the sweep 3 s
// after start, the folder sync when the meeting is over and again for a late summary (never two at
// once), and a latched sign-in shown as "sync off" with nothing sent.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium, openPage, serveDist, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;
const open: OpenPage[] = [];

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});
afterAll(async () => {
  for (const p of open) await p.context.close();
  await browser?.close();
  await server?.close();
});

const signedIn = { supported: true, configured: true, direct: true, status: "signedIn", setup: { state: "ready" } };
const baseAnswers: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: signedIn },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  ai_status_get: { result: { ready: true, account: false } },
  quit_app: { result: null },
};
const on = { configured: true, signedIn: true, latched: null, account: "acct", container: "meetings" };

const until = async (check: () => Promise<boolean>, what: string) => {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error("timed out waiting for " + what);
};

async function mainPage(answers: FakeConfig["answers"]) {
  const p = await openPage(browser, server.url, { answers: { ...baseAnswers, ...answers } }, { clock: true });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);

async function meetingOver(p: OpenPage) {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "Online call" }).click();
  await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await p.page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
  await page.evaluate(() => {
    window.__engine!.reset(true);
    window.__engine!.set({ state: "live", eventId: "local-3", legStatus: { you: true, them: true } });
  });
  await until(async () => (await page.evaluate(() => window.__probe!.meeting())) !== undefined, "meeting folder");
  const folder = (await page.evaluate(() => window.__probe!.meeting()))!.folderName;
  await page.evaluate(() => window.__engine!.set({ state: "disconnected" }));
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
