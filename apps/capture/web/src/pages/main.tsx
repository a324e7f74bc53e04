import { render } from "preact";
import "../styles.css";
import { Shell } from "../shell/Shell";
import { MODULES, buildModules } from "../shell/modules";
import { withProbe } from "../shell/testProbe";
import { captureModule } from "../modules/capture/module";
import { scriptedTrace, useScriptedEngine } from "../modules/capture/testEngine";
import { hostedTrace, useHostedTestEngine } from "../modules/capture/hosted/testHostedEngine";

// The page-test build scripts the Capture engine and adds a probe; the release build leaves both out.
// "?engine=hosted" runs the hosted-account engine against a fake server instead.
const hosted = import.meta.env.MODE === "e2e" && new URLSearchParams(location.search).get("engine") === "hosted";
const modules =
  import.meta.env.MODE === "e2e"
    ? withProbe(
        buildModules(
          hosted
            ? captureModule({ useEngine: useHostedTestEngine, onTrace: hostedTrace })
            : captureModule({ useEngine: useScriptedEngine, onTrace: scriptedTrace }),
        ),
      )
    : MODULES;
render(<Shell modules={modules} />, document.getElementById("root")!);
