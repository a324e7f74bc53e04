import { useEffect, useState } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Dialog } from "../../platform/ui/Dialog";
import { Button } from "../../platform/ui/components";

export function countdownText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The hosted server's warning before it ends an idle or over-long meeting. */
export function AutoEndDialog(props: {
  reason: string;
  secondsRemaining: number;
  onContinue(): void;
  onDismiss(): void;
}) {
  const { t } = useShell();
  const [left, setLeft] = useState(props.secondsRemaining);
  useEffect(() => {
    setLeft(props.secondsRemaining);
    const timer = setInterval(() => setLeft((n) => Math.max(0, n - 1)), 1000);
    return () => clearInterval(timer);
  }, [props.secondsRemaining]);
  const reason =
    props.reason === "idle"
      ? t("capture.countdown.reasonIdle")
      : props.reason === "max_duration"
        ? t("capture.countdown.reasonMaxDuration")
        : null;
  return (
    <Dialog labelledBy="auto-end-title" onDismiss={props.onDismiss} backdropDismisses testId="auto-end-dialog">
      <h2 class="dialog-title" id="auto-end-title">
        {t("capture.countdown.title")}
      </h2>
      {reason && <p>{reason}</p>}
      <p class="countdown" data-testid="countdown">
        {countdownText(left)}
      </p>
      <p class="muted">{t("capture.countdown.hint")}</p>
      <div class="dialog-buttons">
        <Button look="outline" onClick={props.onDismiss}>
          {t("capture.countdown.dismiss")}
        </Button>
        <Button onClick={props.onContinue}>{t("capture.countdown.keepGoing")}</Button>
      </div>
    </Dialog>
  );
}
