// A snippet shown as text runs; the marked runs become highlight elements (never parsed as HTML).
import { snippetRuns } from "./logic";

export function Snippet(props: { text: string }) {
  return (
    <span class="snippet">
      {snippetRuns(props.text).map((r, i) => (r.marked ? <mark key={i}>{r.text}</mark> : <span key={i}>{r.text}</span>))}
    </span>
  );
}
