// The side panel page; its meeting view arrives with the Capture module.
import { render } from "preact";
import "../styles.css";
import { initialLocale, makeTranslator } from "../platform/i18n/translator";

const t = makeTranslator(initialLocale());
render(
  <main class="view" data-testid="panel-page">
    <p class="muted">{t("capture.panel.connecting")}</p>
  </main>,
  document.getElementById("root")!,
);
