import { render } from "preact";
import "../styles.css";
import { Shell } from "../shell/Shell";
import { MODULES, buildModules } from "../shell/modules";
import { withProbe } from "../shell/testProbe";
import { captureModule } from "../modules/capture/module";
import { scriptedTrace, useScriptedEngine } from "../modules/capture/engines/testEngine";
import { hostedTrace, useHostedTestEngine } from "../modules/capture/engines/hosted/testHostedEngine";
import { makeUseCaptureEngine } from "../modules/capture/engines/selector";
import { hostedSeam } from "../modules/capture/engines/hostedSeam";

// The page-test build scripts the Capture engine and adds a probe; the release build leaves both out.
// "?engine=hosted" runs the hosted-account engine against a fake server instead; "?engine=direct"
// runs the real engine selector and direct engine, with the scripted engine standing in for the
// hosted-account engine; "?engine=selector" runs the selector with both real engines, as released.
function testModules() {
  const engine = new URLSearchParams(location.search).get("engine");
  if (engine === "hosted") return withProbe(buildModules(captureModule({ useEngine: useHostedTestEngine, onTrace: hostedTrace })));
  if (engine === "selector") return withProbe(buildModules(captureModule({ useEngine: makeUseCaptureEngine(hostedSeam), onTrace: scriptedTrace })));
  const useEngine =
    engine === "direct"
      ? makeUseCaptureEngine({ useHosted: useScriptedEngine, toCloud: () => undefined, toAccount: () => undefined, setEvent: () => undefined })
      : useScriptedEngine;
  return withProbe(buildModules(captureModule({ useEngine, onTrace: scriptedTrace })));
}
const modules = import.meta.env.MODE === "e2e" ? testModules() : MODULES;
const root = document.getElementById("root")!;
render(<Shell modules={modules} />, root);
// The window closing: every module's going-away path runs (pending notes and meeting.json written,
// recordings stopped, traces closed) while the page can still send its writes.
window.addEventListener("pagehide", () => render(null, root));
