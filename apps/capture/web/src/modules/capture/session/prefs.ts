// The meeting setup the user chose last time (kept in the page's local storage), the language
// list, and the texts of the setup summary button.
import type { Translate } from "../../../platform/i18n/translator";

export const LANGUAGES: readonly { code: string; name: string }[] = [
  { code: "en", name: "English" },
  { code: "no", name: "Norwegian" },
  { code: "da", name: "Danish" },
  { code: "sv", name: "Swedish" },
  { code: "de", name: "German" },
  { code: "es", name: "Spanish" },
  { code: "fr", name: "French" },
  { code: "it", name: "Italian" },
  { code: "nl", name: "Dutch" },
  { code: "pl", name: "Polish" },
  { code: "zh", name: "Chinese" },
];

/** The languages offered for speaking, in list order. */
export const SPOKEN = LANGUAGES.filter((l) => ["en", "no", "da", "sv", "de", "zh"].includes(l.code));

export function languageName(code: string): string {
  return LANGUAGES.find((l) => l.code === code)?.name ?? code;
}

const isKnown = (code: string) => LANGUAGES.some((l) => l.code === code);

export const PREF_KEYS = {
  yourLang: "zonte-capture.yourLang",
  oldYourLang: "zonte-capture.myLang",
  theirLang: "zonte-capture.theirLang",
  dual: "zonte-capture.dual",
  translate: "zonte-capture.translate",
} as const;

export interface CapturePrefs {
  yourLang: string;
  theirLang: string;
  /** Online call (true) or in the room. */
  dual: boolean;
  translateTo: string | null;
}

export function readPrefs(get: (key: string) => string | null): CapturePrefs {
  const yourLang = get(PREF_KEYS.yourLang) ?? get(PREF_KEYS.oldYourLang) ?? "no";
  const theirLang = get(PREF_KEYS.theirLang) ?? "en";
  const dual = get(PREF_KEYS.dual) !== "0";
  const stored = get(PREF_KEYS.translate);
  let translateTo: string | null = null;
  if (stored === "1") translateTo = isKnown(yourLang) ? yourLang : null;
  else if (stored !== null && isKnown(stored)) translateTo = stored;
  return { yourLang, theirLang, dual, translateTo };
}

/** The stored form of each preference. */
export function prefEntries(p: CapturePrefs): [string, string][] {
  return [
    [PREF_KEYS.yourLang, p.yourLang],
    [PREF_KEYS.theirLang, p.theirLang],
    [PREF_KEYS.dual, p.dual ? "1" : "0"],
    [PREF_KEYS.translate, p.translateTo ?? ""],
  ];
}

export interface MicDevice {
  deviceId: string;
  label: string;
}

/** The device's label, "mic <first 6 of its id>" without one, nothing without a device. */
export function micLabel(t: Translate, device: MicDevice | undefined): string | null {
  if (!device) return null;
  if (device.label !== "") return device.label;
  return t("capture.setup.micFallback", { id: device.deviceId.slice(0, 6) });
}

export interface SetupView {
  wherePicked: boolean;
  theirPicked: boolean;
  prefs: CapturePrefs;
  hostedAccount: boolean;
}

/** The language part of the setup summary button. */
export function setupLanguageText(v: SetupView): string {
  const you = v.prefs.yourLang.toUpperCase();
  if (!v.wherePicked) return `${you} ⇄ ?`;
  if (!v.prefs.dual) return you;
  let text = `${you} ⇄ ${v.theirPicked ? v.prefs.theirLang.toUpperCase() : "?"}`;
  if (v.prefs.translateTo && !v.hostedAccount) text += ` → ${v.prefs.translateTo.toUpperCase()}`;
  return text;
}

export function setupTooltip(t: Translate, v: SetupView, mic: string | null): string {
  const where = !v.wherePicked ? t("capture.setup.where") : v.prefs.dual ? t("capture.setup.online") : t("capture.setup.room");
  return [where, setupLanguageText(v), mic].filter((x): x is string => x !== null && x !== "").join(" · ");
}

/** Start in the popover: Where picked and, for an online call, their language picked. */
export function setupReady(v: Pick<SetupView, "wherePicked" | "theirPicked" | "prefs">): boolean {
  return v.wherePicked && (!v.prefs.dual || v.theirPicked);
}
