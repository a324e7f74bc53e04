import type { Translate } from "../platform/i18n/translator";
import { Button } from "../platform/ui/components";
import { updateStatusLine, type UpdateState } from "./update";

export function UpdateNotice(props: { t: Translate; state: UpdateState; busy: boolean; onApply(): void }) {
  const { t, state } = props;
  if (state.kind === "none") return null;
  const line = updateStatusLine(t, state, props.busy);
  return (
    <div class="update-notice" data-testid="update-notice">
      <p class="update-title" title={state.notes}>
        {t("shell.update.available", { version: state.version })}
      </p>
      {state.kind !== "applying" && state.kind !== "installed" && (
        <Button
          size="sm"
          disabled={props.busy}
          title={props.busy ? t("shell.update.busy") : undefined}
          onClick={props.onApply}
        >
          {t("shell.update.action")}
        </Button>
      )}
      {line !== null && (
        <p class="update-status" data-testid="update-status">
          {line}
        </p>
      )}
    </div>
  );
}
