// Every image of the meeting with its picture, time, file name and text.
import { useEffect, useRef, useState } from "preact/hooks";
import { useShell } from "../../../platform/shellServices";
import { Dialog } from "../../../platform/ui/Dialog";
import { Button } from "../../../platform/ui/components";
import { EntryTextView } from "./EntryLine";
import { clockHm, type VisualEntry } from "./visual";

export function AllImagesDialog(props: {
  entries: readonly VisualEntry[];
  readImage(file: string): Promise<Uint8Array | null>;
  onClose(): void;
}) {
  const { t } = useShell();
  // One read per file while the dialog is open; the pictures are released when it closes.
  const [urls, setUrls] = useState<Record<string, string | null>>({});
  const requested = useRef(new Set<string>());
  const made = useRef<string[]>([]);
  const open = useRef(true);
  useEffect(() => {
    for (const e of props.entries) {
      if (requested.current.has(e.file)) continue;
      requested.current.add(e.file);
      props.readImage(e.file).then(
        (bytes) => {
          if (!open.current) return;
          if (!bytes) return setUrls((u) => ({ ...u, [e.file]: null }));
          const type = e.file.toLowerCase().endsWith(".png") ? "image/png" : "image/jpeg";
          const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
          made.current.push(url);
          setUrls((u) => ({ ...u, [e.file]: url }));
        },
        () => open.current && setUrls((u) => ({ ...u, [e.file]: null })),
      );
    }
  }, [props.entries]);
  useEffect(
    () => () => {
      open.current = false;
      made.current.forEach((u) => URL.revokeObjectURL(u));
    },
    [],
  );

  return (
    <Dialog labelledBy="all-images-title" onDismiss={props.onClose} wide testId="all-images-dialog">
      <h2 class="dialog-title" id="all-images-title">{t("capture.images.title")}</h2>
      <ul class="all-images">
        {props.entries.map((e) => (
          <li key={e.id} class="all-images-row" data-testid="all-images-row">
            <div class="all-images-picture">
              {urls[e.file] === null ? (
                <p class="muted">{t("capture.images.noPicture")}</p>
              ) : urls[e.file] ? (
                <img src={urls[e.file]!} alt={e.file} />
              ) : null}
            </div>
            <div class="all-images-text">
              <span class="all-images-head">
                <span class="image-time">{clockHm(e.takenAt)}</span> <span class="image-file">{e.file}</span>
              </span>{" "}
              <EntryTextView entry={e} allLines />
            </div>
          </li>
        ))}
      </ul>
      <div class="dialog-buttons">
        <Button onClick={props.onClose}>{t("capture.images.close")}</Button>
      </div>
    </Dialog>
  );
}
