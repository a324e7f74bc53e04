import { describe, expect, it } from "vitest";
import { focusWhenShown, openPage, until, usePages } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const { open } = suite;

const direct = { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" } };
const baseAnswers: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: direct },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  gateway_token_get: { result: "sealed-token" },
  gateway_token_set: { result: null },
  index_settings_get: { error: { code: -32000, message: "unavailable" } },
};

async function mainPage(answers: FakeConfig["answers"] = {}) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined);
  return p;
}

describe("Settings dialog", () => {
  it("gateway: the address is kept locally, the token only sealed; locked while a meeting runs", async () => {
    const p = await mainPage();
    const { page } = p;
    await p.fire("menu:settings");
    const dialog = page.getByTestId("settings-dialog");
    await dialog.getByText("Where meetings are transcribed and synced.", { exact: false }).waitFor();
    const gateway = dialog.getByLabel("Gateway");
    const token = dialog.getByLabel("Token");
    expect(await gateway.getAttribute("placeholder")).toBe("https://… (gateway)");
    expect(await token.getAttribute("type")).toBe("password");
    await until(async () => (await token.inputValue()) === "sealed-token", "sealed token shown");
    await gateway.fill("https://gw.example");
    await token.fill("new-token");
    await until(async () => (await p.calls("gateway_token_set")).some((c: any) => c.args.token === "new-token"), "token sealed");
    const local = await page.evaluate(() => ({ ...window.localStorage }));
    expect(local["zonte-capture.serverUrl"]).toBe("https://gw.example");
    expect(JSON.stringify(local)).not.toContain("new-token");
    // The folder line, with the home part as "~".
    await dialog.getByText("Meetings are saved in: ~/Documents/Zonte").waitFor();
    await dialog.getByRole("button", { name: "Open folder" }).click();
    await until(async () => (await p.calls("plugin:opener|open_path")).length === 1, "folder opened");
    expect((await p.calls("plugin:opener|open_path"))[0].args).toEqual({ path: "/home/user/Documents/Zonte/events" });
    expect((await p.calls("plugin:fs|mkdir")).map((c) => c.args)).toContainEqual({ path: "Zonte/events", options: { baseDir: "document", recursive: true } });
    // A failing index settings answer shows no search index section.
    expect(await dialog.getByTestId("index-settings").count()).toBe(0);

    await p.probe({ busy: true, label: "live", gatewayLocked: true });
    await dialog.getByText("Locked while a meeting is running", { exact: false }).waitFor();
    expect(await gateway.isDisabled()).toBe(true);
    expect(await gateway.inputValue()).toBe("https://gw.example");
    await token.fill("third");
    await until(async () => (await p.calls("gateway_token_set")).some((c: any) => c.args.token === "third"), "token editable while locked");
    expect(p.pageErrors).toEqual([]);
  });

  it("moves a token an older build left in local storage into the sealed store, then removes it", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.evaluate(() => window.localStorage.setItem("zonte-capture.token", "legacy-token"));
    await page.reload();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await until(async () => (await p.calls("gateway_token_set")).length === 1, "moved");
    expect((await p.calls("gateway_token_set"))[0].args).toEqual({ token: "legacy-token" });
    await until(async () => (await page.evaluate(() => window.localStorage.getItem("zonte-capture.token"))) === null, "removed");
    expect(await p.calls("gateway_token_get")).toEqual([]);
    await p.fire("menu:settings");
    expect(await page.getByLabel("Token").inputValue()).toBe("legacy-token");
  });

  it("a hosted account hides the intro and the gateway fields", async () => {
    const p = await mainPage({
      login_status_get: { result: { ...direct, setup: { state: "account" } } },
      zonte_connect_status_get: { result: { site: "https://acct.example", connected: false, connecting: false } },
    });
    await p.fire("menu:settings");
    await p.page.getByTestId("settings-dialog").getByRole("button", { name: "Done" }).waitFor();
    await p.page.getByTestId("meetings-folder").waitFor();
    expect(await p.page.getByTestId("gateway-settings").count()).toBe(0);
  });

  it("opened from the keyboard in the window's size, a control in view has the focus, with a direct or a hosted setup", async () => {
    const setups = [
      ["direct", {}],
      ["hosted", {
        login_status_get: { result: { ...direct, setup: { state: "account" } } },
        zonte_connect_status_get: { result: { site: "https://acct.example", connected: false, connecting: false } },
      }],
    ] as const;
    for (const [setup, answers] of setups) {
      // Sections enough that the dialog scrolls in the window's size.
      const p = await mainPage({
        ...answers,
        detect_settings_get: { result: { supported: false } },
        index_settings_get: { result: { enabled: true, folder: "/home/user/.local/share/zonte/index", bytes: 1_234_567 } },
        calendar_status_get: { result: { supported: true, providers: [
          { provider: "google", label: "Google Calendar", configured: true, status: "disconnected" },
          { provider: "microsoft", label: "Outlook", configured: true, status: "connected", account: "ada@example.com" },
        ], promptEnabled: true, attachAttendees: false } },
      });
      const { page } = p;
      await page.setViewportSize({ width: 1180, height: 740 });
      // Ctrl+, is the program's menu accelerator, which sends "menu:settings"; the key press
      // itself makes this a keyboard user's focus.
      await page.keyboard.press("Control+Comma");
      await p.fire("menu:settings");
      const dialog = page.getByTestId("settings-dialog");
      await dialog.getByTestId("meetings-folder").waitFor();
      await dialog.getByTestId("detect-settings").waitFor();
      await dialog.getByTestId("index-settings").waitFor();
      const focus = await page.evaluate(() => {
        const d = document.querySelector<HTMLElement>("[data-testid=settings-dialog]")!;
        const a = document.activeElement as HTMLElement;
        const box = d.getBoundingClientRect();
        const r = a.getBoundingClientRect();
        return {
          inside: d.contains(a),
          inView: r.height > 0 && r.top >= box.top && r.bottom <= box.bottom,
          ring: a.matches(":focus-visible"),
          overflows: d.scrollHeight > d.clientHeight,
        };
      });
      // The dialog scrolls (so a control at its end would be out of view); the focus shows its ring.
      expect(focus, setup).toEqual({ inside: true, inView: true, ring: true, overflows: true });
    }
  });

  it("detection: unsupported says so; switches and Ask again change the view at once and send both values", async () => {
    const p = await mainPage({
      detect_settings_get: [
        { result: { supported: false } },
        { result: { supported: true, enabled: true, askOtherApps: false, muted: [{ key: "com.chat", name: "Chat" }, { key: "web", name: "Web" }] } },
      ],
      detect_settings_set: { error: "store failed" },
      detect_unmute: { result: null },
    });
    const { page } = p;
    await p.fire("menu:settings");
    const section = page.getByTestId("detect-settings");
    await section.getByText("Not available on this computer.").waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    await p.fire("menu:settings");
    const other = section.getByRole("switch", { name: "Also ask for apps that are not meeting apps or browsers" });
    await other.waitFor();
    await other.click();
    expect(await other.getAttribute("aria-checked")).toBe("true");
    await until(async () => (await p.calls("detect_settings_set")).length === 1, "set");
    expect((await p.calls("detect_settings_set"))[0].args).toEqual({ enabled: true, askOtherApps: true });
    // Not rolled back although the command failed; the failure goes to the diagnostics.
    await new Promise((r) => setTimeout(r, 100));
    expect(await other.getAttribute("aria-checked")).toBe("true");
    const diags = await page.evaluate(() => window.__probe!.diagnostics);
    expect(diags).toContainEqual({ type: "detect_settings_failed", data: { command: "detect_settings_set", error: "store failed" } });
    await section.getByText("Not asking for (a browser covers every call in it):").waitFor();
    await section.getByRole("listitem").filter({ hasText: "Chat" }).getByRole("button", { name: "Ask again" }).click();
    expect(await section.getByRole("listitem").allTextContents()).toEqual(["WebAsk again"]);
    expect((await p.calls("detect_unmute"))[0].args).toEqual({ key: "com.chat" });
  });

  it("calendar: each provider state, switches once connected, a repeated last error reported once", async () => {
    const providers = [
      { provider: "google", label: "Google Calendar", configured: true, status: "connected", account: "ada@example.com", lastError: "quota" },
      { provider: "microsoft", label: "Outlook", configured: true, status: "needsReconnect", reason: "expired" },
      { provider: "other", label: "Other", configured: false, status: "disconnected" },
    ];
    const status = { supported: true, providers, promptEnabled: true, attachAttendees: false };
    const p = await mainPage({
      calendar_status_get: { result: status },
      calendar_settings_set: { result: null },
      calendar_disconnect: { result: null },
      calendar_connect: { result: null },
    });
    const { page } = p;
    await p.fire("calendar:status", status);
    await p.fire("menu:settings");
    const section = page.getByTestId("calendar-settings");
    const google = section.locator("[data-provider=google]");
    await google.getByText("Connected as ada@example.com").waitFor();
    await google.getByText("The calendar could not be read last time. Zonte tries again by itself.").waitFor();
    await section.locator("[data-provider=microsoft]").getByText("Needs reconnecting — expired").waitFor();
    await section.locator("[data-provider=other]").getByText("Not available in this build.").waitFor();
    await section.getByRole("button", { name: "Connect again" }).click();
    await google.getByRole("button", { name: "Disconnect" }).click();
    await section.getByRole("switch", { name: /Add attendees/ }).click();
    await until(async () => (await p.calls("calendar_settings_set")).length === 1, "switch sent");
    expect((await p.calls("calendar_settings_set"))[0].args).toEqual({ promptEnabled: true, attachAttendees: true });
    expect((await p.calls("calendar_connect"))[0].args).toEqual({ provider: "microsoft" });
    expect((await p.calls("calendar_disconnect"))[0].args).toEqual({ provider: "google" });
    const syncReports = (await page.evaluate(() => window.__probe!.diagnostics)).filter((d: any) => d.data?.command === "calendar_sync");
    expect(syncReports).toEqual([{ type: "calendar_failed", data: { command: "calendar_sync", provider: "google", error: "quota" } }]);

    await p.fire("calendar:status", { supported: false, providers: [] });
    await section.getByText("Not available on this computer.").waitFor();
  });

  it("account: each sign-in state in its order, with the commands its buttons send", async () => {
    const p = await mainPage({ login_sign_in: { result: null }, login_cancel: { result: null }, login_sign_out: { result: null } });
    const { page } = p;
    await p.fire("menu:settings");
    const section = page.getByTestId("account-settings");
    const show = async (status: Record<string, unknown>, text: string) => {
      await p.fire("login:status", status);
      await section.getByText(text, { exact: false }).waitFor();
    };
    await show({ supported: false, status: "signedOut" }, "Not available on this computer.");
    await show({ supported: true, direct: true, status: "signedOut", setup: { state: "invalid", reason: "The file is not a setup file" } }, "The file is not a setup file");
    await section.getByRole("button", { name: "Import setup files…" }).waitFor();
    await show({ supported: true, direct: true, status: "signedOut", setup: { state: "none" } }, "Your IT person gives you two setup files.");
    await show({ supported: true, configured: false, status: "signedOut" }, "Not available in this build.");
    await show({ supported: true, configured: true, status: "signedOut", signInDomain: "corp.example" }, "Google (corp.example)");
    await section.getByRole("button", { name: "Sign in with Google" }).click();
    await p.fire("login:status", { supported: true, configured: true, status: "signedOut", provider: "microsoft" });
    await section.getByRole("button", { name: "Sign in with Microsoft" }).waitFor();
    await section.getByText("Microsoft", { exact: true }).waitFor();
    await show({ supported: true, configured: true, status: "loading" }, "Checking your sign-in…");
    await show({ supported: true, configured: true, status: "signingIn" }, "Waiting for Google in your browser…");
    await section.getByRole("button", { name: "Cancel" }).click();
    await show({ supported: true, configured: true, status: "needsSignIn", reason: "expired" }, "Needs signing in again — expired");
    await show({ supported: true, configured: true, status: "signedIn", name: "Ada", email: "ada@corp.example", lastError: "timeout" }, "Signed in as Ada · ada@corp.example");
    await section.getByText("Last error: timeout").waitFor();
    await section.getByRole("button", { name: "Sign out" }).click();
    await until(async () => (await p.calls("login_sign_out")).length === 1, "sign out");
    expect((await p.calls("login_sign_in")).length).toBe(1);
    expect((await p.calls("login_cancel")).length).toBe(1);
  });

  it("setup import: files checked, Cancel saves nothing, a refusal is shown, Continue saves the same files", async () => {
    const destination = { vendor: "azure", host: "ai.example", region: "swedencentral", domain: "corp.example", tenantId: "t-9", storage: { account: "acct", container: "meet" } };
    const p = await mainPage({
      login_status_get: { result: { supported: true, direct: true, status: "signedOut", setup: { state: "none" } } },
      setup_check: [{ result: { destination } }, { error: "The setup file is not valid JSON" }, { result: { destination } }],
      setup_save: { result: null },
    });
    const { page } = p;
    await p.fire("menu:settings");
    const section = page.getByTestId("account-settings");
    await section.getByRole("button", { name: "Import setup files…" }).waitFor();
    const big = "x".repeat(70_000);
    const pick = (files: { name: string; text: string }[]) =>
      section.getByTestId("setup-files").setInputFiles(files.map((f) => ({ name: f.name, mimeType: "application/json", buffer: Buffer.from(f.text) })));
    const focusAtConfirm = await focusWhenShown(page, '[data-testid="setup-confirm"]');
    await pick([{ name: "a.json", text: '{"a":1}' }, { name: "big.json", text: big }]);
    const confirm = section.getByTestId("setup-confirm");
    await confirm.getByText("Your meetings will be processed by Azure AI at ai.example in Sweden Central. You sign in through directory corp.example (t-9).", { exact: false }).waitFor();
    await confirm.getByText("Meetings are stored in acct / meet").waitFor();
    // Cancel has the focus from the moment the confirm step shows, not a frame later.
    expect(await focusAtConfirm()).toBe("Cancel");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    const sent = (await p.calls("setup_check"))[0].args as { files: { name: string; text: string }[] };
    expect(sent.files.map((f) => [f.name, f.text.length])).toEqual([["a.json", 7], ["big.json", 65_537]]);
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await section.getByRole("button", { name: "Import setup files…" }).waitFor();

    await pick([{ name: "a.json", text: "{" }]);
    await section.getByText("The setup file is not valid JSON").waitFor();

    await pick([{ name: "b.json", text: '{"b":2}' }]);
    await confirm.getByRole("button", { name: "Continue" }).click();
    await until(async () => (await p.calls("setup_save")).length === 1, "saved");
    expect((await p.calls("setup_save"))[0].args).toEqual({ files: [{ name: "b.json", text: '{"b":2}' }] });
    await section.getByRole("button", { name: "Import setup files…" }).waitFor();
  });

  it("hosted account: a connect keeps running while Settings is closed, and its outcome is there when it opens again", async () => {
    const p = await mainPage({
      login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "account", destination: { vendor: "zonte" } } } },
      zonte_connect_status_get: { result: { site: "localhost:5173", connected: false, connecting: false } },
      zonte_connect: { pending: true },
    });
    const { page } = p;
    const box = page.getByTestId("hosted-box");
    const done = page.getByRole("button", { name: "Done" });
    await p.fire("menu:settings");
    await box.getByRole("button", { name: "Connect to Zonte account" }).click();
    await done.click();
    await box.waitFor({ state: "detached" });
    await p.fire("menu:settings");
    await box.getByText("Waiting for the browser. Allow this computer on localhost.").waitFor();
    // A second press is not possible while it waits; the failure that ends it, while closed, stays.
    await done.click();
    await p.settle("zonte_connect", { error: "The browser could not be opened" });
    await p.fire("menu:settings");
    await page.getByRole("alert").getByText("The browser could not be opened").waitFor();
    await box.getByText("This computer is not connected yet.").waitFor();
    expect(await p.calls("zonte_connect")).toHaveLength(1);
  });

  it("hosted account: waiting while a connect runs, failures mapped, own-cloud page opened", async () => {
    const p = await mainPage({
      login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "account", destination: { vendor: "zonte" } } } },
      zonte_connect_status_get: { result: { site: "localhost:5173", connected: false, connecting: false } },
      zonte_connect: { pending: true },
      zonte_disconnect: [{ error: "keychain-remove:refused:-25300:com.zonte.sign-in" }, { error: "keychain-remove:refused:abc:svc" }],
    });
    const { page } = p;
    await p.fire("menu:settings");
    const box = page.getByTestId("hosted-box");
    await box.getByText("This computer is not connected yet.").waitFor();
    // The framed group is labelled "Zonte" and shows the program logo, a file of its own among the assets.
    expect(await page.getByRole("group", { name: "Zonte" }).count()).toBe(1);
    const logo = await box.locator("legend img").evaluate(async (img: HTMLImageElement) => {
      await img.decode();
      return { path: new URL(img.src).pathname, width: img.naturalWidth, height: img.naturalHeight };
    });
    expect(logo.path).toMatch(/^\/assets\/128x128-[\w-]{8}\.png$/);
    expect([logo.width, logo.height]).toEqual([128, 128]);
    const button = box.getByRole("button", { name: "Connect to Zonte account" });
    await button.click();
    await box.getByText("Waiting for the browser. Allow this computer on localhost.").waitFor();
    expect((await p.calls("zonte_connect")).length).toBe(1);
    await p.settle("zonte_connect", { error: "The browser could not be opened" });
    await page.getByRole("alert").getByText("The browser could not be opened").waitFor();
    await button.click();
    await p.settle("zonte_connect", { result: { site: "localhost:5173", connected: true, connecting: false } });
    await box.getByText("Connected").waitFor();
    await box.getByRole("button", { name: "Disconnect" }).click();
    const alert = page.getByRole("alert");
    await alert.getByText("An earlier Zonte build probably saved it.", { exact: false }).waitFor();
    expect(await alert.locator("code").textContent()).toContain("com.zonte.sign-in--zonte-account.bin");
    await box.getByRole("button", { name: "Disconnect" }).click();
    await alert.getByText("Zonte could not disconnect. Press Disconnect again.").waitFor();
    await page.getByRole("button", { name: "See how it works" }).click();
    await until(async () => (await p.calls("plugin:opener|open_url")).length === 1, "own cloud");
    expect((await p.calls("plugin:opener|open_url"))[0].args).toEqual({ url: "http://localhost:5173/own-cloud" });
  });
});
