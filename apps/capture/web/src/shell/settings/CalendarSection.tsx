// Calendar: one block per provider by its state, and the two switches once one is connected.
import { invoke } from "../../platform/bridge";
import type { Translate } from "../../platform/i18n/translator";
import { Button, SwitchRow } from "../../platform/ui/components";
import type { CalendarStatus } from "../account";

export function CalendarSection(props: {
  t: Translate;
  view: CalendarStatus;
  setView(v: CalendarStatus): void;
  report(type: string, data: Record<string, unknown>): void;
}) {
  const { t, view } = props;
  const call = (command: string, args: object) =>
    invoke(command, args).catch((error) => props.report("calendar_failed", { command, error }));
  const anyConnected = view.providers.some((p) => p.status === "connected");
  const setSwitches = (next: CalendarStatus) => {
    props.setView(next);
    void call("calendar_settings_set", { promptEnabled: next.promptEnabled === true, attachAttendees: next.attachAttendees === true });
  };
  return (
    <section class="settings-section" data-testid="calendar-settings">
      <h3>{t("shell.settings.calendarTitle")}</h3>
      {view.supported !== true ? (
        <p class="muted">{t("shell.settings.calendarUnsupported")}</p>
      ) : (
        <>
          {view.providers.map((p) => {
            const provider = p.label;
            let body;
            if (p.configured !== true || p.status === "unavailable") body = <p class="muted">{t("shell.settings.calendarNoClient")}</p>;
            else if (p.status === "disconnected")
              body = (
                <Button size="sm" onClick={() => void call("calendar_connect", { provider: p.provider })}>
                  {t("shell.settings.calendarConnect", { provider })}
                </Button>
              );
            else if (p.status === "connecting")
              body = (
                <p>
                  {t("shell.settings.calendarConnecting", { provider })}{" "}
                  <Button look="outline" size="xs" onClick={() => void call("calendar_cancel_connect", { provider: p.provider })}>
                    {t("shell.settings.calendarCancel")}
                  </Button>
                </p>
              );
            else if (p.status === "needsReconnect")
              body = (
                <p>
                  <span class="warning-text">{t("shell.settings.calendarNeedsReconnect", { reason: p.reason ?? "" })}</span>{" "}
                  <Button size="xs" onClick={() => void call("calendar_connect", { provider: p.provider })}>
                    {t("shell.settings.calendarReconnect")}
                  </Button>
                </p>
              );
            else
              body = (
                <p>
                  {t("shell.settings.calendarConnected", { account: p.account ?? "" })}{" "}
                  <Button look="outline" size="xs" onClick={() => void call("calendar_disconnect", { provider: p.provider })}>
                    {t("shell.settings.calendarDisconnect")}
                  </Button>
                </p>
              );
            return (
              <div class="calendar-provider" key={p.provider} data-provider={p.provider}>
                <strong>{p.label}</strong>
                {body}
                {p.lastError && (p.status === "connected" || p.status === "disconnected") && (
                  <p class="warning-text">{t("shell.settings.calendarLastError")}</p>
                )}
              </div>
            );
          })}
          {anyConnected && (
            <>
              <SwitchRow
                label={t("shell.settings.calendarPrompt")}
                checked={view.promptEnabled === true}
                onChange={(promptEnabled) => setSwitches({ ...view, promptEnabled })}
              />
              <SwitchRow
                label={t("shell.settings.calendarAttendees")}
                checked={view.attachAttendees === true}
                onChange={(attachAttendees) => setSwitches({ ...view, attachAttendees })}
              />
            </>
          )}
        </>
      )}
    </section>
  );
}

/** Providers whose last error is new since the previous status; `seen` is updated. */
export function newCalendarErrors(status: CalendarStatus, seen: Map<string, string>): { provider: string; error: string }[] {
  const out: { provider: string; error: string }[] = [];
  for (const p of status.providers) {
    const error = p.lastError ?? "";
    if (error !== "" && seen.get(p.provider) !== error) out.push({ provider: p.provider, error });
    seen.set(p.provider, error);
  }
  return out;
}
