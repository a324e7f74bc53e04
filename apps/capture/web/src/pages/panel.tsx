// The side panel page.
import { render } from "preact";
import "../styles.css";
import { initialLocale, makeTranslator } from "../platform/i18n/translator";
import { PanelPage } from "../modules/capture/panel/PanelPage";

const t = makeTranslator(initialLocale());
render(<PanelPage t={t} />, document.getElementById("root")!);
