import { render } from "preact";
import "../styles.css";
import { Shell } from "../shell/Shell";

render(<Shell />, document.getElementById("root")!);
