import { describe, expect, it } from "vitest";
import { focusWhenShown, openPage, until, usePages } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const { open } = suite;

const signedOut = { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" } };
const baseAnswers: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: signedOut },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
};

async function mainPage(answers: FakeConfig["answers"] = {}, options: { clock?: boolean } = {}) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } }, options);
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined);
  return p;
}

// The page clock runs in real time until it is paused. On a loaded machine the page may already be
// past `moment` by then; such a page cannot show what happens at that moment, so a fresh one is
// opened (a few times at most).
async function mainPageBefore(moment: number, answers: FakeConfig["answers"] = {}) {
  for (let attempt = 1; ; attempt++) {
    const p = await mainPage(answers, { clock: true });
    const sinceMount = await p.pauseClock();
    if (sinceMount < moment || attempt === 3) return { p, sinceMount };
    await p.context.close();
    open.splice(open.indexOf(p), 1);
  }
}

// Polls the page; generous, since CI runs other suites beside this one.

describe("main page shell", () => {
  it("loads: reports an empty busy set once, shows the version, Home and the modules", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByText("v0.1.0").waitFor();
    expect(await page.getByText("v0.1.0").getAttribute("title")).toBe("Zonte 0.1.0");
    expect(await page.getByRole("navigation", { name: "Modules" }).getByRole("link").allTextContents()).toEqual([
      "Home",
      "Capture",
      "Meetings",
    ]);
    expect(await page.getByRole("link", { name: "Home" }).getAttribute("aria-current")).toBe("page");
    await page.getByRole("link", { name: "Meetings" }).click();
    expect(await page.getByRole("link", { name: "Meetings" }).getAttribute("aria-current")).toBe("page");
    await page.getByRole("link", { name: "Home" }).click();
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
    expect(await p.calls("set_busy")).toEqual([{ cmd: "set_busy", args: { modules: [] } }]);
    // Status areas: the listener is registered before the status command goes out.
    const listens: string[] = await page.evaluate(() => (window as any).__fake.listens);
    expect(listens).toEqual(expect.arrayContaining(["login:status", "calendar:status", "menu:quit", "menu:settings", "update:progress"]));
    expect(p.pageErrors).toEqual([]);
  });

  it("sends set_busy only on change, and again after a failure even with the same list", async () => {
    const p = await mainPage({ set_busy: [{ result: null }, { error: "no" }, { result: null }] });
    await until(async () => (await p.calls("set_busy")).length === 1, "first set_busy");
    await p.probe({ busy: true, label: "live", stopLabel: "Stop" });
    await until(async () => (await p.calls("set_busy")).length === 2, "busy set_busy");
    await p.probe({ busy: true, label: "live", stopLabel: "Stop" });
    await until(async () => (await p.calls("set_busy")).length === 3, "resend after failure");
    await p.probe({ busy: true, label: "live 2", stopLabel: "Stop" });
    await new Promise((r) => setTimeout(r, 150));
    const sent = (await p.calls("set_busy")).map((c) => c.args);
    expect(sent).toEqual([{ modules: [] }, { modules: ["capture"] }, { modules: ["capture"] }]);
    const diags = await p.page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({ type: "set_busy_failed", data: { modules: ["capture"], error: "no" } });
    // The session strip and the sidebar badge show the busy module.
    const strip = p.page.getByTestId("session-strip");
    expect(await strip.textContent()).toContain("Capture");
    await strip.getByText("live 2").waitFor();
    expect(await strip.getByRole("button", { name: "Stop" }).getAttribute("class")).toContain("btn-destructive");
    await p.probe({ busy: true, label: "starting…", pending: true, stopLabel: "Cancel" });
    expect(await strip.getByRole("button", { name: "Cancel" }).getAttribute("class")).toContain("btn-outline");
    expect(await p.page.getByRole("link", { name: /Capture/ }).getByTestId("status-badge").getAttribute("class")).toContain("badge-pending");
    await strip.getByRole("button", { name: "Cancel" }).click();
    expect(await p.page.evaluate(() => window.__probe!.stops)).toBe(1);
  });

  it("quits at once when nothing is busy", async () => {
    const p = await mainPage({ quit_app: { result: null } });
    await p.fire("menu:quit");
    await until(async () => (await p.calls("quit_app")).length === 1, "quit_app");
    expect(await p.page.getByTestId("quit-dialog").count()).toBe(0);
    const diags = await p.page.evaluate(() => window.__probe!.diagnostics.map((d) => d.type));
    expect(diags).toContain("quit_app");
  });

  it("asks while busy; End and quit stops the module and quits once it is done", async () => {
    const p = await mainPage({ quit_app: { result: null } });
    const { page } = p;
    await p.probe({ busy: true, label: "live", stopLabel: "Stop" });
    const focusAtShow = await focusWhenShown(page, '[data-testid="quit-dialog"]');
    await p.fire("menu:quit");
    const dialog = page.getByRole("dialog", { name: "Quit Zonte" });
    await dialog.waitFor();
    expect(await page.getByTestId("quit-text").textContent()).toBe("Capture is still running. End it and quit?");
    // Cancel has the focus from the moment the dialog shows: a key pressed then stays inside.
    expect(await focusAtShow()).toBe("Cancel");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    // Focus stays inside the dialog.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await dialog.getByRole("button", { name: "End and quit" }).click();
    expect(await page.getByTestId("quit-text").textContent()).toBe("Ending Capture… Zonte quits when it has finished.");
    await dialog.getByText("Capture · live").waitFor();
    await dialog.getByRole("button", { name: "Keep Zonte open" }).waitFor();
    expect(await page.evaluate(() => window.__probe!.stops)).toBe(1);
    expect(await p.calls("quit_app")).toEqual([]);
    // The module winds down: the label changes, then it is no longer busy and Zonte quits by itself.
    await p.probe({ busy: true, label: "saving" });
    await dialog.getByText("Capture · saving").waitFor();
    await p.probe({ busy: false });
    await until(async () => (await p.calls("quit_app")).length === 1, "quit after stop");
    expect(await page.getByRole("dialog").count()).toBe(0);
    const diags = await page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({ type: "quit_pending", data: { modules: ["capture"] } });
  });

  it("Cancel closes the dialog and a failed quit reopens it in its failure form", async () => {
    const p = await mainPage({ quit_app: { error: "Could not stop the index" } });
    const { page } = p;
    await p.probe({ busy: true, label: "live" });
    await p.fire("menu:quit");
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await p.probe({ busy: false });
    await p.fire("menu:quit");
    await page.getByRole("dialog", { name: "Quit Zonte" }).waitFor();
    expect(await page.getByTestId("quit-text").textContent()).toBe(
      "Zonte could not quit. Try Ctrl+Q again, or Quit from the Zonte menu.",
    );
    await page.getByRole("button", { name: "Keep Zonte open" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    const diags = await page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({ type: "quit_app_failed", data: { error: "Could not stop the index" } });
  });

  it("a quit writes the note typed just before it and closes the traces before quit_app", async () => {
    const p = await mainPage({ quit_app: { pending: true } }, { clock: true });
    const { page } = p;
    await page.getByRole("link", { name: "Capture" }).click();
    const doc = (path: string) => page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
    await page.getByRole("textbox", { name: "Notes" }).fill("Call");
    const block = page.getByRole("textbox", { name: /^Note at / });
    await until(async () => ((await doc("Zonte/notes-draft.txt")) ?? "").includes("Call"), "first words written");
    // Typing on in the same block: the notes' own 500 ms wait never runs out, so only the quit
    // can write the rest.
    await p.pauseClock();
    await block.pressSequentially(" the auditor");
    await p.fire("menu:quit");
    await until(async () => (await p.calls("quit_app")).length === 1, "quit_app");
    expect(await doc("Zonte/notes-draft.txt")).toMatch(/^\[\d\d:\d\d:\d\d\] Call the auditor\n$/);
    const [appTrace] = await page.evaluate(() => (window as any).__fake.docNames("Zonte/logs/app_") as string[]);
    const types = (await doc(appTrace))!.trim().split("\n").map((l) => JSON.parse(l).type);
    expect(types.slice(-2)).toEqual(["shell_quit_app", "trace_closed"]);
  });

  it("a quit writes the meeting title typed just before it", async () => {
    const p = await mainPage({ quit_app: { pending: true } }, { clock: true });
    const { page } = p;
    await page.getByRole("link", { name: "Capture" }).click();
    const doc = (path: string) => page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
    await p.pauseClock();
    // The details' own 500 ms wait never runs out on the paused clock: only the quit can write them.
    await page.getByRole("textbox", { name: "Meeting title" }).fill("Budget review");
    await p.fire("menu:quit");
    await until(async () => (await p.calls("quit_app")).length === 1, "quit_app");
    expect(JSON.parse((await doc("Zonte/notes-draft.meta.json")) ?? "null")).toMatchObject({ name: "Budget review" });
  });

  it("tells the back end at once that it quits, on End and quit, and that it stays when the quit is given up", async () => {
    const quitEvents = (p: Awaited<ReturnType<typeof mainPage>>) =>
      p.page.evaluate(() =>
        ((window as any).__fake.emitted as { event: string; target?: string }[])
          .filter((e) => e.event.startsWith("main:quit"))
          .map((e) => [e.event, e.target ?? null]),
      );
    // Nothing busy: the answer goes out before the page's last writes and quit_app.
    const idle = await mainPage({ quit_app: { pending: true } }, { clock: true });
    await idle.page.evaluate(() => window.__probe!.holdDiagnostics());
    await idle.pauseClock();
    await idle.fire("menu:quit");
    await until(async () => (await quitEvents(idle)).length === 1, "main:quitting");
    expect(await quitEvents(idle)).toEqual([["main:quitting", null]]);
    expect(await idle.calls("quit_app")).toEqual([]);

    // Busy: asking says nothing yet; End and quit does; Keep Zonte open takes it back, once.
    const busy = await mainPage({ quit_app: { result: null } });
    await busy.probe({ busy: true, label: "live", stopLabel: "Stop" });
    await busy.fire("menu:quit");
    const dialog = busy.page.getByRole("dialog", { name: "Quit Zonte" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await busy.fire("menu:quit");
    await dialog.getByRole("button", { name: "End and quit" }).click();
    await dialog.getByRole("button", { name: "Keep Zonte open" }).click();
    await busy.fire("menu:quit");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await quitEvents(busy)).toEqual([
      ["main:quitting", null],
      ["main:quit-cancelled", null],
    ]);
    expect(await busy.calls("quit_app")).toEqual([]);
  });

  it("an install answered while a meeting runs says so until the restart, whatever the checks answer", async () => {
    const p = await mainPage(
      { check_update: { result: { version: "0.2.0" } }, apply_update: { pending: true } },
      { clock: true },
    );
    const { page } = p;
    await p.pauseClock();
    await page.clock.runFor(5_000);
    await page.getByRole("button", { name: "Update" }).click();
    await until(async () => (await p.calls("apply_update")).length === 1, "apply_update");
    await p.probe({ busy: true, label: "live" });
    await p.settle("apply_update", { result: null });
    const status = page.getByTestId("update-status");
    await page.getByText("Installed: Zonte restarts with it after the meeting").waitFor();
    expect(await page.getByTestId("update-notice").getByRole("button", { name: "Update" }).count()).toBe(0);
    // The running version is the old one, so the feed still offers the installed one.
    await page.clock.runFor(14_400_000);
    await until(async () => (await p.calls("check_update")).length === 2, "check at 4 h");
    expect(await status.textContent()).toBe("Installed: Zonte restarts with it after the meeting");
    expect(await page.getByTestId("update-notice").getByRole("button", { name: "Update" }).count()).toBe(0);
  });

  it("a diagnostics handler that never settles delays quit_app by 500 ms, not longer", async () => {
    const p = await mainPage({ quit_app: { result: null } }, { clock: true });
    await p.page.evaluate(() => window.__probe!.holdDiagnostics());
    await p.pauseClock();
    await p.fire("menu:quit");
    await p.page.clock.runFor(499);
    expect(await p.calls("quit_app")).toEqual([]);
    await p.page.clock.runFor(1);
    await until(async () => (await p.calls("quit_app")).length === 1, "quit_app after 500 ms");
  });

  it("checks for updates at 5 s and every 4 h, and follows the install", async () => {
    const { p, sinceMount } = await mainPageBefore(4_999, {
      check_update: [{ result: { version: "0.2.0", notes: "Faster start" } }, { result: null }, { result: null }],
      apply_update: [{ pending: true }],
    });
    const { page } = p;
    expect(sinceMount).toBeLessThan(4_999);
    await page.clock.runFor(4_999 - sinceMount);
    expect(await p.calls("check_update")).toEqual([]);
    await page.clock.runFor(1);
    await until(async () => (await p.calls("check_update")).length === 1, "first check");
    expect((await p.calls("check_update"))[0].args).toEqual({ baseUrl: "", token: "" });
    const notice = page.getByTestId("update-notice");
    await notice.getByText("Zonte 0.2.0 is available").waitFor();
    expect(await notice.getByText("Zonte 0.2.0 is available").getAttribute("title")).toBe("Faster start");

    // Busy: the Update button waits for the meeting.
    await p.probe({ busy: true });
    expect(await notice.getByRole("button", { name: "Update" }).isDisabled()).toBe(true);
    expect(await page.getByTestId("update-status").textContent()).toBe("finish the meeting first");
    await p.probe({ busy: false });

    await notice.getByRole("button", { name: "Update" }).click();
    await until(async () => (await p.calls("apply_update")).length === 1, "apply_update");
    expect((await p.calls("apply_update"))[0].args).toEqual({ baseUrl: "", token: "" });
    expect(await page.getByTestId("update-status").textContent()).toBe("Downloading…");
    await p.fire("update:progress", { downloaded: 50, total: 200 });
    await page.getByText("Downloading… 25%").waitFor();
    await p.fire("update:progress", { downloaded: 200, total: 200 });
    await page.getByText("Installing…").waitFor();
    expect(await notice.getByRole("button", { name: "Update" }).count()).toBe(0);

    // A check answering null while installing changes nothing.
    await page.clock.runFor(14_400_000 - 5_001);
    expect(await p.calls("check_update")).toHaveLength(1);
    await page.clock.runFor(1);
    await until(async () => (await p.calls("check_update")).length === 2, "check at 4 h");
    await page.getByText("Installing…").waitFor();

    // "busy" brings the Update button back without a failure line.
    await p.settle("apply_update", { error: "busy" });
    await notice.getByRole("button", { name: "Update" }).waitFor();
    expect(await page.getByTestId("update-status").count()).toBe(0);

    // not_writable shows its own line; a later null check clears the notice.
    await p.setAnswer("apply_update", { error: "not_writable" });
    await notice.getByRole("button", { name: "Update" }).click();
    await page.getByText("Install Zonte in a folder you can write to first").waitFor();
    await page.clock.runFor(14_400_000);
    await until(async () => (await p.calls("check_update")).length === 3, "check at 8 h");
    await until(async () => (await page.getByTestId("update-notice").count()) === 0, "notice cleared");
  });

  it("shows any other apply failure as Update failed and reports it", async () => {
    const p = await mainPage(
      { check_update: { result: { version: "0.2.0" } }, apply_update: { error: "signature mismatch" } },
      { clock: true },
    );
    await p.pauseClock();
    await p.page.clock.runFor(5_000);
    await p.page.getByRole("button", { name: "Update" }).click();
    await p.page.getByText("Update failed").waitFor();
    const diags = await p.page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({
      type: "apply_update_failed",
      data: { version: "0.2.0", error: "signature mismatch" },
    });
  });

  it("shows the account line per sign-in status; an answer after an event changes nothing", async () => {
    const p = await mainPage({
      login_status_get: { pending: true },
      calendar_status_get: {
        result: {
          supported: true,
          providers: [
            { provider: "google", label: "Google Calendar", configured: true, status: "needsReconnect" },
            { provider: "microsoft", label: "Outlook", configured: true, status: "connected" },
          ],
        },
      },
    });
    const { page } = p;
    const line = page.getByTestId("account-line");
    await until(async () => (await p.calls("login_status_get")).length === 1, "login_status_get");
    await p.fire("login:status", { ...signedOut, status: "signingIn" });
    await line.getByText("Signing in…").waitFor();
    await p.settle("login_status_get", { result: { ...signedOut, status: "signedOut" } });
    await new Promise((r) => setTimeout(r, 100));
    expect(await line.textContent()).toBe("Signing in…");

    const cases: [Record<string, unknown>, string, string | null][] = [
      [{ status: "signedIn", name: "Ada Lovelace", email: "ada@example.org" }, "Ada Lovelaceada@example.org", "Signed in as Ada Lovelace · ada@example.org"],
      [{ status: "signedOut" }, "Not signed in", "Sign in in Settings → Account"],
      [{ status: "signedOut", direct: false }, "Not signed in", "Sign in with Google in Settings → Account"],
      [{ status: "needsSignIn", reason: "The sign-in expired" }, "Sign in again", "The sign-in expired"],
      [{ setup: { state: "none" } }, "Set up sign-in", "Import your setup files in Settings → Account"],
    ];
    for (const [over, text, title] of cases) {
      await p.fire("login:status", { ...signedOut, ...over });
      await until(async () => (await line.textContent()) === text, text);
      expect(await line.getAttribute("title")).toBe(title);
    }
    await p.fire("login:status", { ...signedOut, status: "loading" });
    await until(async () => (await line.count()) === 0, "no account line while loading");

    await p.setAnswer("zonte_connect_status_get", { result: { site: "https://Portal.Zonte.Example.com/", connected: true, connecting: false } });
    await p.fire("login:status", { ...signedOut, setup: { state: "account" } });
    await line.getByText("Zonte account at example.com").waitFor();

    // Calendar notices open Settings.
    await page.getByRole("button", { name: "Google Calendar needs reconnecting" }).click();
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    expect(await page.getByRole("button", { name: "Outlook needs reconnecting" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(0);
    await line.click();
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    await p.fire("menu:settings");
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    await page.mouse.click(5, 5);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("reports a failed status command and shows the next event", async () => {
    const p = await mainPage({ login_status_get: { error: "Sign-in is not available" } });
    await until(async () => (await p.page.evaluate(() => window.__probe!.diagnostics.length)) > 0, "diagnostic");
    const diags = await p.page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({
      type: "login_failed",
      data: { command: "login_status_get", error: "Sign-in is not available" },
    });
    await p.fire("login:status", { ...signedOut, status: "signedIn", name: "Ada", email: "ada@example.org" });
    await p.page.getByTestId("account-line").getByText("ada@example.org").waitFor();
  });

  it("opens the meetings folder: made with its parents under Documents, then opened", async () => {
    const p = await mainPage();
    await p.page.getByRole("button", { name: "Open meetings folder" }).click();
    await until(async () => (await p.calls("plugin:opener|open_path")).length === 1, "open_path");
    // (The day's trace makes Zonte/logs on its own.)
    expect((await p.calls("plugin:fs|mkdir")).filter((c) => (c.args as { path: string }).path !== "Zonte/logs")).toEqual([
      { cmd: "plugin:fs|mkdir", args: { path: "Zonte/events", options: { baseDir: "document", recursive: true } } },
    ]);
    expect((await p.calls("plugin:opener|open_path"))[0].args).toEqual({ path: "/home/user/Documents/Zonte/events" });
    expect(await p.page.evaluate(() => (window as any).__fake.hasDir("Zonte/events"))).toBe(true);
  });

  it("a route naming an unknown module shows its alert", async () => {
    const p = await mainPage();
    await p.page.evaluate(() => window.__probe!.navigate({ module: "nowhere" }));
    expect(await p.page.getByRole("alert").textContent()).toBe("No view for nowhere.");
  });
});

describe("pages load offline with their styles and fonts", () => {
  it.each([
    ["/", "Zonte", "home-view"],
    ["/panel.html", "Zonte — meeting", "panel-page"],
    ["/detect", "Zonte — meeting detected", "detect-page"],
  ])("%s", async (path, title, testId) => {
    const failed: string[] = [];
    const p = await openPage(suite.browser, suite.server.url, { label: path.includes("panel") ? "panel" : "main", answers: baseAnswers }, { path });
    open.push(p);
    p.page.on("requestfailed", (r) => failed.push(r.url()));
    await p.page.getByTestId(testId).waitFor();
    expect(await p.page.title()).toBe(title);
    const fonts = await p.page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([
        document.fonts.load('16px "Geist Variable"'),
        document.fonts.load('16px "JetBrains Mono Variable"'),
        document.fonts.load('16px "Fraunces Variable"'),
      ]);
      return ["Geist Variable", "JetBrains Mono Variable", "Fraunces Variable"].map((f) => document.fonts.check(`16px "${f}"`));
    });
    expect(fonts).toEqual([true, true, true]);
    const bg = await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(bg).not.toBe("rgba(0, 0, 0, 0)");
    expect(failed).toEqual([]);
    expect(p.pageErrors).toEqual([]);
  });
});
