import { useShell } from "../../../platform/shellServices";
import { cn } from "../../../platform/ui/components";
import { entryText, shownText, type VisualEntry } from "./visual";

/** An entry's text as every view shows it; pending and failed texts muted. */
export function EntryTextView({ entry, allLines = false }: { entry: VisualEntry; allLines?: boolean }) {
  const { t } = useShell();
  const e = entryText(entry, allLines);
  if (e.text !== undefined) {
    if (allLines && entry.kind === "screenshot")
      return <>{e.text.split("\n").map((line, i) => <p key={i} class="image-text">{line}</p>)}</>;
    return <span class="image-text">{e.text}</span>;
  }
  return <span class={cn("image-text", e.muted && "muted")}>{shownText(t, e)}</span>;
}
