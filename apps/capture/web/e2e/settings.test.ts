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
  const p = await openPage(browser, server.url, { answers: { ...baseAnswers, ...answers } });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined);
  return p;
}

const until = async (check: () => Promise<boolean>, what: string) => {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error("timed out waiting for " + what);
};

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
    expect((await p.calls("plugin:fs|mkdir"))[0].args).toEqual({ path: "Zonte/events", options: { baseDir: "document", recursive: true } });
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
});
