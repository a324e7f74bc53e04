import type { Translate } from "../platform/i18n/translator";
import { isRecord } from "../platform/statusSubscription";

export interface LoginStatus {
  supported?: boolean;
  configured?: boolean;
  status: string;
  name?: string | null;
  email?: string | null;
  reason?: string | null;
  lastError?: string | null;
  direct?: boolean;
  provider?: string;
  setup?: { state?: string; reason?: string | null; destination?: unknown } | null;
  signInDomain?: string | null;
}

export function isLoginStatus(v: unknown): v is LoginStatus {
  return isRecord(v) && typeof v.status === "string";
}

export interface CalendarProvider {
  provider: string;
  label: string;
  configured?: boolean;
  status: string;
  account?: string | null;
  reason?: string | null;
  lastError?: string | null;
}

export interface CalendarStatus {
  supported?: boolean;
  providers: CalendarProvider[];
  promptEnabled?: boolean;
  attachAttendees?: boolean;
}

export function isCalendarStatus(v: unknown): v is CalendarStatus {
  return isRecord(v) && Array.isArray(v.providers);
}

/** The host shown for a site address: its last two labels, lower-cased, or null. */
export function siteHost(site: unknown): string | null {
  if (typeof site !== "string") return null;
  let s = site.trim().replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  s = s.split(/[/?#]/)[0];
  s = s.replace(/:\d*$/, "").replace(/\.$/, "").toLowerCase();
  if (s === "") return null;
  const labels = s.split(".").filter((l) => l !== "");
  if (labels.length === 0) return null;
  return labels.slice(-2).join(".");
}

export function hostedAccountMode(s: LoginStatus | undefined): boolean {
  return !!s && s.direct === true && s.setup?.state === "account";
}

export type AccountLine =
  | { kind: "button"; lines: string[]; title?: string; warning?: boolean }
  | { kind: "text"; text: string };

/** The sidebar's account line; null shows nothing. */
export function accountLine(t: Translate, s: LoginStatus | undefined, connectSite?: string | null): AccountLine | null {
  if (!s) return null;
  if (s.direct === true && s.supported === true) {
    if (s.setup?.state === "account") {
      const host = siteHost(connectSite);
      return { kind: "button", lines: [host ? t("shell.sidebar.accountZonte", { host }) : t("shell.sidebar.accountZontePlain")] };
    }
    if (s.setup?.state !== "ready") {
      return { kind: "button", lines: [t("shell.sidebar.accountSetUp")], title: t("shell.sidebar.accountSetUpTitle") };
    }
  }
  switch (s.status) {
    case "signedIn": {
      const name = s.name ?? "";
      const email = s.email ?? "";
      const lines = email && email !== name ? [name, email] : [name];
      return { kind: "button", lines, title: t("shell.sidebar.accountSignedInTitle", { name, email }) };
    }
    case "signedOut":
      return {
        kind: "button",
        lines: [t("shell.sidebar.accountSignedOut")],
        title: t(s.direct === true ? "shell.sidebar.accountSignedOutTitleDirect" : "shell.sidebar.accountSignedOutTitle"),
      };
    case "signingIn":
      return { kind: "text", text: t("shell.sidebar.accountSigningIn") };
    case "needsSignIn":
      return { kind: "button", lines: [t("shell.sidebar.accountNeedsSignIn")], title: s.reason ?? "", warning: true };
    default:
      return null;
  }
}
