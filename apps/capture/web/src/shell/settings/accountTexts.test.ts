import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../platform/i18n/translator";
import { destinationText, hostedFailure, ownCloudUrl, storageLine } from "./accountTexts";

const t = makeTranslator("en");

describe("account texts", () => {
  it.each<[string, unknown, "confirm" | "destination", unknown, string]>([
    ["azure with domain and tenant", { vendor: "azure", host: "ai.example", region: "swedencentral", domain: "corp.example", tenantId: "t-1" }, "destination", undefined, "Azure AI at ai.example in Sweden Central · directory corp.example (t-1)"],
    // As the back end writes it: absent fields are null.
    ["azure with only a tenant", { vendor: "azure", host: "h", region: "eu", project: null, domain: null, tenantId: "t-2", storage: null }, "destination", undefined, "Azure AI at h in the EU · directory t-2"],
    ["azure with neither", { vendor: "azure", host: "h", region: "westus" }, "destination", undefined, "Azure AI at h in westus · directory "],
    ["google confirm", { vendor: "google", project: "p1", region: "eu", domain: "corp.example" }, "confirm", undefined, "Your meetings will be processed by Google Cloud project p1 in the EU, signing in with corp.example. Only continue if your IT person sent you these files."],
    ["zonte with a site", { vendor: "zonte" }, "destination", "HTTPS://App.Zonte.Example:8443/x", "Zonte account at zonte.example"],
    ["zonte without a host", { vendor: "zonte" }, "destination", "", "Zonte account"],
  ])("%s", (_, d, purpose, site, text) => {
    expect(destinationText(t, d, purpose, site)).toBe(text);
  });

  it("storage line only with storage", () => {
    expect(storageLine(t, { storage: { account: "acct", container: "meet" } })).toBe("Meetings are stored in acct / meet");
    expect(storageLine(t, { vendor: "azure" })).toBeUndefined();
  });

  it.each<[string, "connect" | "disconnect", string, string | undefined]>([
    ["keychain-remove:none", "disconnect", "The key could not be removed from this computer. Press Disconnect again.", undefined],
    ["keychain-remove:refused:-25300:com.zonte.sign-in", "disconnect", "Zonte could not remove its key from this computer. An earlier Zonte build probably saved it.", "com.zonte.sign-in"],
    ["keychain-remove:other:12:svc", "disconnect", "Zonte could not remove its key from this computer. Open a terminal", "svc"],
    ["keychain-remove:refused:abc:svc", "disconnect", "Zonte could not disconnect. Press Disconnect again.", undefined],
    ["The browser could not be opened", "connect", "The browser could not be opened", undefined],
    ["socket closed", "connect", "Zonte could not connect. Press Connect again.", undefined],
  ])("failure %s", (failure, action, text, service) => {
    const out = hostedFailure(t, failure, action);
    expect(out.text.startsWith(text)).toBe(true);
    if (service) expect(out.command).toContain(`${service}--zonte-account.bin`);
    else expect(out.command).toBeUndefined();
  });

  it("own-cloud page", () => {
    expect(ownCloudUrl("localhost:5173/")).toBe("http://localhost:5173/own-cloud");
    expect(ownCloudUrl("account.zonte.example")).toBe("https://account.zonte.example/own-cloud");
  });
});
