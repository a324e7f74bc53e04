// The meeting prompt page; no window shows it in this build.
import { render } from "preact";
import "../styles.css";
import { initialLocale, makeTranslator } from "../platform/i18n/translator";

const t = makeTranslator(initialLocale());
render(
  <main class="view" data-testid="detect-page">
    <p>{t("shell.detect.subtitle")}</p>
  </main>,
  document.getElementById("root")!,
);
