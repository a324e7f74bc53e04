// The Capture module's cards on Home: the running meeting, the last meeting, uploads in progress,
// the meetings folder.
import { useEffect, useState } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Button, StatusBadge } from "../../platform/ui/components";
import { useCaptureSession } from "./session/CaptureSession";
import { LegStatusDot } from "./LegStatusDot";
import { openMeetingsFolder } from "./folder/folders";
import { languageName } from "./session/prefs";
import { elapsedText, syncTextKey } from "./session/session";
import { processingJobs } from "./uploads/uploadJobs";

const two = (n: number) => String(n).padStart(2, "0");

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return <span class="elapsed" data-testid="elapsed">{elapsedText(now - since)}</span>;
}

export function CurrentMeetingCard() {
  const { t } = useShell();
  const s = useCaptureSession();
  if (s.state === "disconnected" || s.meetingOver) return null;
  const legs = s.captions.sttDegradedLegs;
  return (
    <section class="card" data-testid="current-meeting-card">
      <h2 class="card-title">{t("capture.home.currentMeeting")}</h2>
      <p class="card-name">{s.details.name || t("capture.notes.titlePlaceholder")}</p>
      <div class="card-row">
        {s.stopLabel && (
          <Button size="sm" look={s.starting ? "outline" : "destructive"} onClick={s.stop}>
            {s.stopLabel}
          </Button>
        )}
        {s.statusLabel && <StatusBadge pending={s.starting}>{s.statusLabel}</StatusBadge>}
        {s.startedAt !== null && <Elapsed since={s.startedAt} />}
        <LegStatusDot side="you" up={s.legStatus.you} degraded={legs.you || legs.unattributed} muted={s.micMuted} />
        {s.dual && <LegStatusDot side="them" up={s.legStatus.them} degraded={legs.them || legs.unattributed} />}
      </div>
    </section>
  );
}

export function LastMeetingCard() {
  const { t } = useShell();
  const s = useCaptureSession();
  if (!s.meetingOver || s.folderName === null) return null;
  const start = s.startedAt !== null ? new Date(s.startedAt) : null;
  const syncKey = syncTextKey(s.syncStatus);
  const summaries = [
    ...s.captions.summaries.filter((x) => x.lang === s.yourLang),
    ...s.captions.summaries.filter((x) => x.lang !== s.yourLang),
  ];
  return (
    <section class="card" data-testid="last-meeting-card">
      <h2 class="card-title">{t("capture.home.lastMeeting")}</h2>
      <p class="card-name">{s.folderName}</p>
      <div class="card-row">
        <Button look="link" size="sm" onClick={s.openFolder}>
          {t("capture.recap.openFolder")}
        </Button>
        {start && <span data-testid="last-start">{`${two(start.getHours())}:${two(start.getMinutes())}`}</span>}
        {s.durationSeconds > 0 && <span data-testid="last-duration">{elapsedText(s.durationSeconds * 1000)}</span>}
        {s.syncStatus === "off" && (
          <Button look="link" size="sm" class="warning-text" title={t("capture.footer.syncOffTitle")}
            aria-label={t("capture.footer.syncOffLabel")} onClick={s.openSettings}>
            {t("capture.footer.syncOff")}
          </Button>
        )}
        {syncKey && <span>{t(syncKey)}</span>}
      </div>
      {summaries.map((x, i) => (
        <div class="summary" key={i} data-testid="summary">
          <h3 class="summary-title">
            {x.lang === s.yourLang
              ? t("capture.recap.summarySource", { language: languageName(x.lang) })
              : t("capture.recap.summary", { language: languageName(x.lang) })}
          </h3>
          <p class="summary-text">{x.text}</p>
        </div>
      ))}
    </section>
  );
}

export function ProcessingCard() {
  const { t } = useShell();
  const s = useCaptureSession();
  const jobs = processingJobs(s.uploads.jobs);
  if (jobs.length === 0) return null;
  return (
    <section class="card" data-testid="processing-card">
      <h2 class="card-title">{t("capture.home.processing")}</h2>
      <ul class="card-list">
        {jobs.map((j) => (
          <li key={j.id} data-testid="processing-job">
            <span class="card-name">{j.filename}</span> <span class="muted">{j.progress || j.status}</span>
          </li>
        ))}
      </ul>
    </section>
  );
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
