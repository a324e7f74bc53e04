import { render } from "preact";
import "../styles.css";
import { Shell } from "../shell/Shell";
import { MODULES } from "../shell/modules";
import { withProbe } from "../shell/testProbe";

// The page-test build adds a probe to the Capture module; the release build leaves it out.
const modules = import.meta.env.MODE === "e2e" ? withProbe(MODULES) : MODULES;
render(<Shell modules={modules} />, document.getElementById("root")!);
