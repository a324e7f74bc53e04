// The meeting prompt page; no window shows it in this build.
import { render } from "preact";
import "../styles.css";
import { initialLocale, makeTranslator } from "../platform/i18n/translator";
import { DetectPage } from "./detectPrompt";

const t = makeTranslator(initialLocale());
render(<DetectPage t={t} />, document.getElementById("root")!);
