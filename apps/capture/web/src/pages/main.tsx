import { render } from "preact";
import "../styles.css";
import { Shell } from "../shell/Shell";
import { MODULES, buildModules } from "../shell/modules";
import { withProbe } from "../shell/testProbe";
import { captureModule } from "../modules/capture/module";
import { scriptedTrace, useScriptedEngine } from "../modules/capture/testEngine";

// The page-test build scripts the Capture engine and adds a probe; the release build leaves both out.
const modules =
  import.meta.env.MODE === "e2e"
    ? withProbe(buildModules(captureModule({ useEngine: useScriptedEngine, onTrace: scriptedTrace })))
    : MODULES;
render(<Shell modules={modules} />, document.getElementById("root")!);
