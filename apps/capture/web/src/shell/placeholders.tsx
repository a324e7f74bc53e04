// Stand-ins until the Capture and Meetings modules and the Settings dialog are built; each says so.
import { useShell } from "../platform/shellServices";
import { fs, opener, path } from "../platform/plugins";
import { Button } from "../platform/ui/components";

const LATER = "This part of Zonte arrives in a later build.";

export function CaptureViewPlaceholder() {
  const { t } = useShell();
  return (
    <section class="view" data-testid="capture-view">
      <h1 class="view-title">{t("capture.setup.edit")}</h1>
      <p class="muted">{LATER}</p>
    </section>
  );
}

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

/** Makes Documents/Zonte/events (with parents) and opens it with the system. */
export async function openMeetingsFolder(): Promise<void> {
  try {
    await fs.mkdir("Zonte/events", { baseDir: "document", recursive: true });
    const docs = (await path.documentDir()).replace(/[\\/]+$/, "");
    const sep = docs.includes("\\") ? "\\" : "/";
    await opener.openPath([docs, "Zonte", "events"].join(sep));
  } catch (error) {
    console.warn("[meetingsFolder]", error);
  }
}

export function MeetingsFolderCard() {
  const { t } = useShell();
  return (
    <section class="card" data-testid="meetings-folder-card">
      <h2 class="card-title">{t("capture.home.meetings")}</h2>
      <Button look="outline" onClick={() => void openMeetingsFolder()}>
        {t("capture.home.openMeetingsFolder")}
      </Button>
    </section>
  );
}
