import { render } from "preact";
render(<p>Zonte</p>, document.getElementById("root")!);
