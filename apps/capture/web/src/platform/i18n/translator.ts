import { en, type MessageKey } from "./messages.en";

export type Locale = "en" | "nb";
export type { MessageKey };
export type Params = Record<string, unknown>;
export type Translate = (key: MessageKey, params?: Params) => string;

export const LOCALE_STORAGE_KEY = "zonte.locale";

// Norwegian has no table of its own yet: every key falls back to English, while dates, numbers
// and language names still follow the Norwegian conventions (formatTag).
const tables: Partial<Record<Locale, Partial<Record<MessageKey, string>>>> = { en };

/** Fills "{name}" holes from params; a hole whose name params lacks stays as written. */
export function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (hole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : hole,
  );
}

export function translate(locale: Locale, key: string, params?: Params): string {
  const text =
    tables[locale]?.[key as MessageKey] ?? tables.en?.[key as MessageKey] ?? key;
  return fill(text, params);
}

export function makeTranslator(locale: Locale): Translate {
  return (key, params) => translate(locale, key, params);
}

/** The locale for a system language tag: Norwegian tags give "nb", anything else "en". */
export function localeFromSystemTag(tag: string | null | undefined): Locale {
  const base = (tag ?? "").trim().toLowerCase().split(/[-_]/)[0];
  return base === "nb" || base === "nn" || base === "no" ? "nb" : "en";
}

/** The stored choice when it is a known locale, else the system language decides. */
export function chooseLocale(stored: string | null | undefined, systemTag: string | null | undefined): Locale {
  if (stored === "en" || stored === "nb") return stored;
  return localeFromSystemTag(systemTag);
}

function readStored(): string | null {
  try {
    return window.localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Chosen once per page load. */
export function initialLocale(): Locale {
  return chooseLocale(readStored(), typeof navigator === "undefined" ? "" : navigator.language);
}

/** Remembers the choice for every page; a storage that refuses only loses the memory. */
export function storeLocale(locale: Locale): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    /* the new locale still applies until the page reloads */
  }
}

/** The tag that formats dates, numbers, sizes and language names. */
export function formatTag(locale: Locale): "nb-NO" | "en-GB" {
  return locale === "nb" ? "nb-NO" : "en-GB";
}
