import { useLayoutEffect, useRef } from "preact/hooks";
import type { Translate } from "../platform/i18n/translator";
import { Button } from "../platform/ui/components";
import { Dialog } from "../platform/ui/Dialog";
import { quitText } from "./quitText";

export interface QuitDialogState {
  open: boolean;
  ending: boolean;
  error?: string;
  running: { id: string; title: string; label?: string }[];
}

export function QuitDialog(props: { t: Translate; state: QuitDialogState; onConfirm(): void; onClose(): void }) {
  const { t, state } = props;
  const failed = state.error !== undefined;
  const text = quitText(t, { failed, ending: state.ending, titles: state.running.map((r) => r.title) });
  const focusRef = useRef<HTMLButtonElement>(null);
  const keepOnly = state.ending || failed;
  useLayoutEffect(() => {
    focusRef.current?.focus();
  }, [keepOnly]);
  return (
    <Dialog labelledBy="quit-title" onDismiss={props.onClose} testId="quit-dialog">
      <h2 id="quit-title" class="dialog-title">{t("shell.quit.title")}</h2>
      <p data-testid="quit-text">{text}</p>
      {state.ending && !failed && (
        <ul class="quit-running">
          {state.running.map((r) => (
            <li key={r.id}>{r.label ? `${r.title} · ${r.label}` : r.title}</li>
          ))}
        </ul>
      )}
      <div class="dialog-buttons">
        {keepOnly ? (
          <Button look="outline" buttonRef={focusRef} onClick={props.onClose}>
            {t("shell.quit.keepOpen")}
          </Button>
        ) : (
          <>
            <Button look="outline" buttonRef={focusRef} onClick={props.onClose}>
              {t("shell.quit.cancel")}
            </Button>
            <Button look="destructive" onClick={props.onConfirm}>
              {t("shell.quit.confirm")}
            </Button>
          </>
        )}
      </div>
    </Dialog>
  );
}
