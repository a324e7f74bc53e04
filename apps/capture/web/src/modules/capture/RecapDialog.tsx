// "Meeting saved": shown once the captions have ended and the meeting has its folder, until the
// user closes it. What the folder now holds: the transcript (when a line reached the disk) and one
// summary file per language, the user's own language first.
import { useShell } from "../../platform/shellServices";
import { formatTag, type Translate } from "../../platform/i18n/translator";
import { Dialog } from "../../platform/ui/Dialog";
import { Button } from "../../platform/ui/components";
import { useCaptureSession } from "./session/CaptureSession";
import { accountBalance, creditsStop, useObservable } from "./engines/hosted";
import { formatCount } from "./engines/hosted/balance";
import { languageName } from "./session/prefs";
import { elapsedText } from "./session/session";

export interface RecapFile {
  file: string;
  label: string;
}

/** The duration alone, or with the number of summary languages. */
export function recapMeta(t: Translate, durationSeconds: number, summaries: number): string {
  const duration = elapsedText(durationSeconds * 1000);
  if (summaries === 0) return duration;
  return t(summaries === 1 ? "capture.recap.metaOne" : "capture.recap.metaMany", { duration, count: summaries });
}

/**
 * One language per summary file: a later summary for a language already written (in any letter
 * case) added no file, so it is neither listed nor counted.
 */
export function summaryLanguages(summaries: readonly { lang: string }[]): string[] {
  const seen = new Set<string>();
  const langs: string[] = [];
  for (const { lang } of summaries) {
    if (lang === "" || seen.has(lang.toLowerCase())) continue;
    seen.add(lang.toLowerCase());
    langs.push(lang);
  }
  return langs;
}

/**
 * The end notices: the credits stop when it applied at the end, else the lost connection; and
 * "no speech" when no transcript line reached the disk (unless the connection was lost).
 */
export function endNotices(
  t: Translate,
  stop: { limit: number } | null,
  reason: string | null,
  transcriptSaved: boolean,
  localeTag: string,
): string[] {
  const notices: string[] = [];
  if (stop !== null) {
    notices.push(
      stop.limit >= 1
        ? t("capture.recap.endedCreditsLimit", { credits: formatCount(-stop.limit, localeTag) })
        : t("capture.recap.endedCreditsUsed"),
    );
  } else if (reason === "stt_lost") notices.push(t("capture.recap.endedSttLost"));
  if (!transcriptSaved && reason !== "stt_lost") notices.push(t("capture.recap.noSpeech"));
  return notices;
}

export function recapFiles(t: Translate, transcriptSaved: boolean, summaryLangs: readonly string[], yourLang: string): RecapFile[] {
  const files: RecapFile[] = [];
  if (transcriptSaved) files.push({ file: "transcript.txt", label: t("capture.recap.sourceTranscript") });
  const own = summaryLangs.filter((l) => l.toLowerCase() === yourLang.toLowerCase());
  const others = summaryLangs.filter((l) => l.toLowerCase() !== yourLang.toLowerCase());
  for (const lang of [...own, ...others]) {
    const name = languageName(lang.toLowerCase());
    const language = name === lang.toLowerCase() ? lang : name;
    files.push({
      file: `summary_${lang.toLowerCase()}.txt`,
      label: own.includes(lang) ? t("capture.recap.summarySource", { language }) : t("capture.recap.summary", { language }),
    });
  }
  return files;
}

export function RecapDialog() {
  const { t, locale } = useShell();
  const s = useCaptureSession();
  const balance = useObservable(accountBalance);
  if (!s.recapShown || s.folderName === null) return null;
  const langs = summaryLanguages(s.captions.summaries);
  const reason = s.captions.endReason;
  const endTime = s.startedAt !== null && s.durationSeconds > 0 ? s.startedAt + s.durationSeconds * 1000 : Date.now();
  const notices = endNotices(t, creditsStop(balance, reason, endTime), reason, s.transcriptPath !== null, formatTag(locale));
  const files = recapFiles(t, s.transcriptPath !== null, langs, s.yourLang);
  return (
    <Dialog labelledBy="recap-title" onDismiss={s.closeRecap} backdropDismisses testId="recap-dialog">
      <h2 class="dialog-title" id="recap-title">
        {t("capture.recap.heading")}
      </h2>
      <p class="mono" data-testid="recap-folder">{s.folderName}</p>
      <p class="muted" data-testid="recap-meta">{recapMeta(t, s.durationSeconds, langs.length)}</p>
      {notices.map((n) => (
        <p data-testid="recap-notice" key={n}>
          {n}
        </p>
      ))}
      {files.length > 0 && (
        <ul class="recap-files" data-testid="recap-files">
          {files.map((f) => (
            <li key={f.file}>
              <span class="mono">{f.file}</span> <span class="muted">{f.label}</span>
            </li>
          ))}
        </ul>
      )}
      <div class="dialog-buttons">
        <Button look="outline" onClick={s.closeRecap}>
          {t("capture.recap.close")}
        </Button>
        <Button onClick={s.openFolder}>{t("capture.recap.openFolder")}</Button>
      </div>
    </Dialog>
  );
}
