// Stand-ins until the Meetings module and the Settings dialog are built; each says so.
import { useShell } from "../platform/shellServices";

const LATER = "This part of Zonte arrives in a later build.";

export function MeetingsViewPlaceholder() {
  const { t } = useShell();
  return (
    <section class="view" data-testid="meetings-view">
      <h1 class="view-title">{t("meetings.title")}</h1>
      <p class="muted">{LATER}</p>
    </section>
  );
}

export function MeetingsSettingsPlaceholder() {
  const { t } = useShell();
  return (
    <section class="settings-section">
      <h3>{t("meetings.settings.title")}</h3>
      <p class="muted">{LATER}</p>
    </section>
  );
}

export function SettingsPlaceholderBody() {
  return <p class="muted">{LATER}</p>;
}
