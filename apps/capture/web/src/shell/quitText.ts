import type { Translate } from "../platform/i18n/translator";

/** "A", "A and B", "A, B and C". */
export function joinTitles(t: Translate, titles: readonly string[]): string {
  if (titles.length === 0) return "";
  if (titles.length === 1) return titles[0];
  let text = titles[0];
  for (let i = 1; i < titles.length - 1; i++) text = t("shell.quit.listJoin", { a: text, b: titles[i] });
  return t("shell.quit.listLast", { a: text, b: titles[titles.length - 1] });
}

export interface QuitTextInput {
  failed: boolean;
  ending: boolean;
  titles: readonly string[];
}

/** The quit dialog's main sentence. */
export function quitText(t: Translate, s: QuitTextInput): string {
  const modules = joinTitles(t, s.titles);
  if (s.failed) return t("shell.quit.failed");
  if (s.ending) return t("shell.quit.ending", { modules });
  if (s.titles.length === 0) return t("shell.quit.runningNone");
  if (s.titles.length === 1) return t("shell.quit.runningOne", { modules });
  return t("shell.quit.runningMany", { modules });
}
