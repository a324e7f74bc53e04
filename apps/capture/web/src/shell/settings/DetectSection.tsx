// Meeting detection: offer to start when another app uses the microphone, and the muted apps.
// Switches change the view at once and are not rolled back when the command fails.
import { invoke } from "../../platform/bridge";
import type { Translate } from "../../platform/i18n/translator";
import { isRecord } from "../../platform/statusSubscription";
import { Button, SwitchRow } from "../../platform/ui/components";

export interface DetectSettings {
  supported: boolean;
  enabled: boolean;
  askOtherApps: boolean;
  muted: { key: string; name: string }[];
}

export function readDetectSettings(v: unknown): DetectSettings | undefined {
  if (!isRecord(v)) return undefined;
  const muted = Array.isArray(v.muted)
    ? v.muted.filter((m): m is { key: string; name: string } => isRecord(m) && typeof m.key === "string" && typeof m.name === "string")
    : [];
  return { supported: v.supported === true, enabled: v.enabled === true, askOtherApps: v.askOtherApps === true, muted };
}

export function DetectSection(props: {
  t: Translate;
  view: DetectSettings;
  setView(v: DetectSettings): void;
  report(type: string, data: Record<string, unknown>): void;
}) {
  const { t, view } = props;
  const fail = (command: string) => (error: unknown) => props.report("detect_settings_failed", { command, error });
  const setSwitches = (next: DetectSettings) => {
    props.setView(next);
    invoke("detect_settings_set", { enabled: next.enabled, askOtherApps: next.askOtherApps }).catch(fail("detect_settings_set"));
  };
  return (
    <section class="settings-section" data-testid="detect-settings">
      <h3>{t("shell.settings.detectTitle")}</h3>
      {!view.supported ? (
        <p class="muted">{t("shell.settings.detectUnsupported")}</p>
      ) : (
        <>
          <SwitchRow label={t("shell.settings.detectEnabled")} checked={view.enabled} onChange={(enabled) => setSwitches({ ...view, enabled })} />
          <SwitchRow
            label={t("shell.settings.detectOtherApps")}
            checked={view.askOtherApps}
            onChange={(askOtherApps) => setSwitches({ ...view, askOtherApps })}
          />
          {view.muted.length > 0 && (
            <>
              <p class="muted">{t("shell.settings.detectMuted")}</p>
              <ul class="settings-list">
                {view.muted.map((m) => (
                  <li key={m.key}>
                    <span>{m.name}</span>
                    <Button
                      look="outline"
                      size="xs"
                      onClick={() => {
                        props.setView({ ...view, muted: view.muted.filter((x) => x.key !== m.key) });
                        invoke("detect_unmute", { key: m.key }).catch(fail("detect_unmute"));
                      }}
                    >
                      {t("shell.settings.detectAskAgain")}
                    </Button>
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </section>
  );
}
