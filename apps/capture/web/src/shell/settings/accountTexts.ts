// Texts of the Account section built from the back end's setup and connect answers.
import type { Translate } from "../../platform/i18n/translator";
import { isRecord } from "../../platform/statusSubscription";
import { siteHost } from "../account";

const REGIONS: Record<string, string> = { swedencentral: "Sweden Central", eu: "the EU" };
const str = (v: unknown) => (typeof v === "string" ? v : "");

export function regionName(region: unknown): string {
  const r = str(region);
  return REGIONS[r] ?? r;
}

export function directoryText(d: Record<string, unknown>): string {
  const domain = str(d.domain);
  const tenant = str(d.tenantId);
  if (domain && tenant) return `${domain} (${tenant})`;
  return domain || tenant;
}

/** A destination record in the words of the confirm step or of the destination line. */
export function destinationText(t: Translate, destination: unknown, purpose: "confirm" | "destination", site?: unknown): string {
  const d = isRecord(destination) ? destination : {};
  if (d.vendor === "zonte") {
    if (purpose === "confirm") return t("shell.settings.loginSetupConfirmZonte");
    const host = siteHost(site);
    return host ? t("shell.settings.loginSetupDestinationZonte", { host }) : t("shell.settings.loginSetupDestinationZontePlain");
  }
  const region = regionName(d.region);
  if (d.vendor === "azure") {
    const params = { host: str(d.host), region, directory: directoryText(d) };
    return t(purpose === "confirm" ? "shell.settings.loginSetupConfirmAzure" : "shell.settings.loginSetupDestinationAzure", params);
  }
  const params = { project: str(d.project), region, domain: str(d.domain) };
  return t(purpose === "confirm" ? "shell.settings.loginSetupConfirmGoogle" : "shell.settings.loginSetupDestinationGoogle", params);
}

export function storageLine(t: Translate, destination: unknown): string | undefined {
  if (!isRecord(destination) || !isRecord(destination.storage)) return undefined;
  return t("shell.settings.loginSetupStorage", { account: str(destination.storage.account), container: str(destination.storage.container) });
}

const KNOWN_SENTENCES = new Set([
  "Stop the meeting first, then connect",
  "Stop the meeting first, then disconnect",
  "Zonte is already connecting",
  "Cancel the connect first, then disconnect",
  "This setup has no Zonte account website. Import the setup file from your Zonte account",
  "The browser could not be opened",
  "No answer from the browser. Press Connect again",
  "The Zonte account website could not be reached. Press Connect again",
  "The Zonte account did not accept this computer. Press Connect again",
  "The Zonte account sent no key. Press Connect again",
  "The setup changed while connecting. Press Connect again",
]);

/** The failure line under the hosted-account box; `command` is the removal line to show, if any. */
export function hostedFailure(t: Translate, failure: string, action: "connect" | "disconnect"): { text: string; command?: string } {
  if (failure === "keychain-remove:none") return { text: t("shell.settings.zonteRemoveNone") };
  const m = /^keychain-remove:(refused|other):-?\d{1,10}:([A-Za-z0-9._-]{1,200})$/.exec(failure);
  if (m) {
    return {
      text: t(m[1] === "refused" ? "shell.settings.zonteRemoveRefused" : "shell.settings.zonteRemoveOther"),
      command: t("shell.settings.zonteRemoveCommand", { service: m[2] }),
    };
  }
  if (KNOWN_SENTENCES.has(failure)) return { text: failure };
  return { text: t(action === "disconnect" ? "shell.settings.zonteDisconnectFailed" : "shell.settings.zonteConnectFailed") };
}

/** The account website's own-cloud page; a localhost site is reached without encryption. */
export function ownCloudUrl(site: string): string {
  const bare = site.replace(/\/+$/, "");
  const scheme = /^localhost(:\d+)?$/.test(bare) ? "http" : "https";
  return `${scheme}://${bare}/own-cloud`;
}
