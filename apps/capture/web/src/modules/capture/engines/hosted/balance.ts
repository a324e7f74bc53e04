// The hosted account's balance as the server reported it at event creation, counted down locally
// as minutes pass and photos are described. Nothing here is sent to the server.
import type { MessageKey, Params } from "../../../../platform/i18n/translator";
import { observable, type Observable } from "./observable";

export interface Credits {
  left: number;
  /** Credits per minute. */
  minute: number;
  /** Credits per photo. */
  photo: number;
  /** How far below zero the credits may go. */
  limit: number;
  photosAtStart: number;
  photosSeen: number;
  shift: number;
}

export interface AccountBalance {
  eventId: string;
  balanceMin: number;
  /** Milliseconds since 1970 when read. */
  at: number;
  photos: number;
  credits?: Credits;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const intIn = (v: unknown, lo: number, hi: number): v is number => Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
const BILLION = 1_000_000_000;

/** The balance of a successful event creation's answer, or null when the answer does not carry one. */
export function readBalance(answer: unknown, at: number): AccountBalance | null {
  if (!isObject(answer) || typeof answer.id !== "string" || answer.id === "") return null;
  const { hours, photos } = answer;
  if (!isObject(hours) || !intIn(hours.balance_min, -BILLION, BILLION)) return null;
  if (!isObject(photos) || !intIn(photos.left, 0, BILLION)) return null;
  const balance: AccountBalance = { eventId: answer.id, balanceMin: hours.balance_min, at, photos: photos.left };
  const c = answer.credits;
  if (
    isObject(c) &&
    Object.keys(c).length === 4 &&
    intIn(c.left, -BILLION, BILLION) &&
    intIn(c.minute, 1, 1_000) &&
    intIn(c.photo, 1, 1_000) &&
    intIn(c.limit, 0, 100_000)
  ) {
    balance.credits = { left: c.left, minute: c.minute, photo: c.photo, limit: c.limit, photosAtStart: photos.left, photosSeen: photos.left, shift: 0 };
  }
  return balance;
}

const wholeMinutesSince = (at: number, now: number) => Math.floor(Math.max(0, now - at) / 60_000);

export function creditsLeftAt(b: AccountBalance, now: number): number | null {
  const c = b.credits;
  if (!c) return null;
  const left = c.left + c.shift - c.minute * wholeMinutesSince(b.at, now) - c.photo * (c.photosAtStart - c.photosSeen);
  return Math.max(-c.limit, left);
}

/** After a hosted description: the server's new count of photos left. */
export function withPhotosLeft(b: AccountBalance, eventId: string, n: unknown): AccountBalance {
  if (eventId !== b.eventId || !intIn(n, 0, BILLION)) return b;
  if (b.photos === n && (!b.credits || b.credits.photosSeen === n)) return b;
  return { ...b, photos: n, credits: b.credits && { ...b.credits, photosSeen: n } };
}

/** A description refused because nothing is left: no photos, and the credits at their floor. */
export function withPhotosUsedUp(b: AccountBalance, eventId: string, now: number): AccountBalance {
  if (eventId !== b.eventId) return b;
  const next: AccountBalance = { ...b, photos: 0 };
  const left = creditsLeftAt(b, now);
  if (b.credits && left !== null && left > -b.credits.limit) {
    next.credits = { ...b.credits, shift: b.credits.shift - (left + b.credits.limit) };
  }
  return next;
}

/** Whether a meeting that ended for its length ended because the credits ran out. */
export function creditsStop(b: AccountBalance | null, reason: string | null, endTime: number): { limit: number; minute: number } | null {
  if (!b?.credits || reason !== "max_duration") return null;
  const left = creditsLeftAt(b, endTime)!;
  return left + b.credits.limit <= 100 ? { limit: b.credits.limit, minute: b.credits.minute } : null;
}

/** A whole number for the page's locale; negatives carry the minus sign U+2212. */
export function formatCount(n: number, localeTag: string): string {
  const digits = new Intl.NumberFormat(localeTag, { maximumFractionDigits: 0 }).format(Math.abs(n));
  return n < 0 ? "\u2212" + digits : digits;
}

export type Tr = (key: MessageKey, params?: Params) => string;

export interface BalanceLineText {
  text: string;
  link: { key: "capture.balance.buyCredits" | "capture.visual.buyPhotos"; text: string } | null;
}

export function balanceLine(b: AccountBalance, now: number, t: Tr, localeTag: string): BalanceLineText {
  const c = creditsLeftAt(b, now);
  if (b.credits && c !== null) {
    const { minute, limit } = b.credits;
    const credits = formatCount(c, localeTag);
    const amount =
      c === 1
        ? t("capture.balance.creditsLeftOne")
        : c >= 0
          ? t("capture.balance.creditsLeft", { credits })
          : c === -1
            ? t("capture.balance.creditsMinusOne")
            : t("capture.balance.creditsMinus", { credits });
    const more = Math.floor((c + limit) / minute);
    const time =
      c >= minute
        ? t("capture.balance.creditsAbout", { minutes: formatCount(Math.floor(c / minute), localeTag) })
        : more >= 1
          ? t("capture.balance.creditsGoesOn", { more: formatCount(more, localeTag) })
          : t("capture.balance.creditsStopsNow");
    const text = limit === 0 && c >= 1 && c < minute ? amount : `${amount} · ${time}`;
    const link = c < minute ? { key: "capture.balance.buyCredits" as const, text: t("capture.balance.buyCredits") } : null;
    return { text, link };
  }
  const minutes = Math.max(0, b.balanceMin - wholeMinutesSince(b.at, now));
  const minutesText =
    minutes === 1 ? t("capture.balance.minutesOne") : t("capture.balance.minutes", { minutes: formatCount(minutes, localeTag) });
  const photosText =
    b.photos === 0
      ? t("capture.visual.photosUsed")
      : b.photos === 1
        ? t("capture.balance.photosLeftOne")
        : t("capture.balance.photosLeft", { photos: formatCount(b.photos, localeTag) });
  return {
    text: `${minutesText} · ${photosText}`,
    link: b.photos === 0 ? { key: "capture.visual.buyPhotos", text: t("capture.visual.buyPhotos") } : null,
  };
}

/** The account's billing page from its site (a host name, perhaps with a port). */
export function billingUrl(site: unknown): string | null {
  if (typeof site !== "string") return null;
  const host = site.replace(/\/+$/, "");
  if (host === "") return null;
  const scheme = /^localhost(:\d+)?$/i.test(host) ? "http" : "https";
  return `${scheme}://${host}/account/billing`;
}

export type BalanceStore = Observable<AccountBalance | null>;

/** The page's one balance, replaced at every event creation of a hosted meeting. */
export const accountBalance: BalanceStore = observable<AccountBalance | null>(null);

/** A hosted description told how many photos are left for the event. */
export function notePhotosLeft(eventId: string, n: unknown, store: BalanceStore = accountBalance) {
  const b = store.get();
  if (b) store.set(withPhotosLeft(b, eventId, n));
}

/** A hosted description was refused because no photos or credits are left. */
export function notePhotosUsedUp(eventId: string, now: number, store: BalanceStore = accountBalance) {
  const b = store.get();
  if (b) store.set(withPhotosUsedUp(b, eventId, now));
}
