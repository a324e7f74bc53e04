// The Settings dialog: the gateway fields (unless a hosted account carries the meetings), the
// detection, the account, the meetings folder, each module's section, the calendar and Done.
import { useEffect, useState } from "preact/hooks";
import type { Translate } from "../platform/i18n/translator";
import { fs, opener, path } from "../platform/plugins";
import { ShellServicesContext, type GatewaySettings, type ShellServices } from "../platform/shellServices";
import { Button } from "../platform/ui/components";
import { Dialog } from "../platform/ui/Dialog";
import { invoke } from "../platform/bridge";
import { hostedAccountMode, type CalendarStatus, type LoginStatus } from "./account";
import { AccountSection } from "./settings/AccountSection";
import type { HostedConnect } from "./settings/useHostedConnect";
import { CalendarSection } from "./settings/CalendarSection";
import { DetectSection, readDetectSettings, type DetectSettings } from "./settings/DetectSection";
import { meetingsFolderText } from "./meetingsFolder";
import type { ModuleDescriptor } from "./modules";

export function SettingsDialog(props: {
  t: Translate;
  modules: readonly ModuleDescriptor[];
  services: Record<string, ShellServices>;
  settings: GatewaySettings;
  login: LoginStatus | undefined;
  hostedConnect: HostedConnect;
  gatewayLocked: boolean;
  detect: DetectSettings | undefined;
  setDetect(v: DetectSettings): void;
  calendar: CalendarStatus | undefined;
  setCalendar(v: CalendarStatus): void;
  report(type: string, data: Record<string, unknown>): void;
  onClose(): void;
}) {
  const { t } = props;
  useEffect(() => {
    // The detection view is asked for again each time the dialog opens.
    invoke("detect_settings_get").then(
      (answer) => {
        const v = readDetectSettings(answer);
        if (v) props.setDetect(v);
      },
      (error) => props.report("detect_settings_failed", { command: "detect_settings_get", error }),
    );
  }, []);
  const storage = props.modules.find((m) => m.storage?.meetings)?.storage;
  return (
    <Dialog labelledBy="settings-title" onDismiss={props.onClose} backdropDismisses wide testId="settings-dialog">
      <h2 id="settings-title" class="dialog-title">{t("shell.settings.title")}</h2>
      {!hostedAccountMode(props.login) && (
        <GatewayFields t={t} settings={props.settings} locked={props.gatewayLocked} />
      )}
      {props.detect && <DetectSection t={t} view={props.detect} setView={props.setDetect} report={props.report} />}
      {props.login && <AccountSection t={t} login={props.login} report={props.report} hosted={props.hostedConnect} />}
      {storage && <MeetingsFolderLine t={t} root={storage.root} meetings={storage.meetings} />}
      {props.modules
        .filter((m) => m.settings)
        .map((m) => {
          const Section = m.settings!.Section;
          return (
            <ShellServicesContext.Provider value={props.services[m.id]} key={m.id}>
              <Section />
            </ShellServicesContext.Provider>
          );
        })}
      {props.calendar && <CalendarSection t={t} view={props.calendar} setView={props.setCalendar} report={props.report} />}
      <div class="dialog-buttons">
        <Button onClick={props.onClose}>
          {t("shell.settings.done")}
        </Button>
      </div>
    </Dialog>
  );
}

function GatewayFields(props: { t: Translate; settings: GatewaySettings; locked: boolean }) {
  const { t, settings, locked } = props;
  return (
    <section class="settings-section" data-testid="gateway-settings">
      <p class="muted">{t("shell.settings.intro")}</p>
      <div class="settings-field">
        <label class="form-label" for="settings-gateway">{t("shell.settings.gateway")}</label>
        <input
          id="settings-gateway"
          class="input mono"
          type="text"
          placeholder={t("shell.settings.gatewayPlaceholder")}
          value={settings.serverUrl}
          disabled={locked}
          onInput={(e) => {
            if (locked) return;
            settings.setServerUrl(e.currentTarget.value);
          }}
        />
        {locked && <p class="warning-text">{t("shell.settings.gatewayLocked")}</p>}
      </div>
      <div class="settings-field">
        <label class="form-label" for="settings-token">{t("shell.settings.token")}</label>
        <input
          id="settings-token"
          class="input mono"
          type="password"
          autocomplete="off"
          placeholder={t("shell.settings.tokenPlaceholder")}
          value={settings.token}
          onInput={(e) => settings.setToken(e.currentTarget.value)}
        />
      </div>
    </section>
  );
}

function MeetingsFolderLine(props: { t: Translate; root: string; meetings: string }) {
  const { t } = props;
  const [text, setText] = useState<string>();
  useEffect(() => {
    let alive = true;
    (async () => {
      const docs = await path.documentDir();
      const home = await path.homeDir().catch(() => undefined);
      if (alive) setText(meetingsFolderText(docs, home, props.root));
    })().catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [props.root]);
  if (text === undefined) return null;
  const open = async () => {
    try {
      await fs.mkdir(props.meetings, { baseDir: "document", recursive: true });
      const docs = (await path.documentDir()).replace(/[\\/]+$/, "");
      const sep = docs.includes("\\") ? "\\" : "/";
      await opener.openPath([docs, ...props.meetings.split("/")].join(sep));
    } catch {
      console.warn("[meetingsFolder]");
    }
  };
  return (
    <section class="settings-section" data-testid="meetings-folder">
      <p class="muted">{t("shell.settings.meetingsFolder", { path: text })}</p>
      <Button look="outline" size="sm" onClick={() => void open()}>
        {t("shell.settings.openFolder")}
      </Button>
    </section>
  );
}
