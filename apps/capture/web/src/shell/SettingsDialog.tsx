// The Settings frame: title, each module's section and Done. The sections of the account, detection,
// gateway and calendar arrive with the Settings dialog itself.
import { useEffect, useRef } from "preact/hooks";
import type { Translate } from "../platform/i18n/translator";
import { ShellServicesContext, type ShellServices } from "../platform/shellServices";
import { Button } from "../platform/ui/components";
import { Dialog } from "../platform/ui/Dialog";
import type { ModuleDescriptor } from "./modules";
import { SettingsPlaceholderBody } from "./placeholders";

export function SettingsDialog(props: {
  t: Translate;
  modules: readonly ModuleDescriptor[];
  services: Record<string, ShellServices>;
  onClose(): void;
}) {
  const { t } = props;
  const doneRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    doneRef.current?.focus();
  }, []);
  return (
    <Dialog labelledBy="settings-title" onDismiss={props.onClose} backdropDismisses wide testId="settings-dialog">
      <h2 id="settings-title" class="dialog-title">{t("shell.settings.title")}</h2>
      <SettingsPlaceholderBody />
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
      <div class="dialog-buttons">
        <Button buttonRef={doneRef} onClick={props.onClose}>
          {t("shell.settings.done")}
        </Button>
      </div>
    </Dialog>
  );
}
