// The "Upload a file" tab: pick an audio file, say what it is, send it for transcription, and the
// list of uploads with their state.
import { useRef, useState } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Button } from "../../platform/ui/components";
import { openMeetingFolder, openMeetingsFolder } from "./folder/folders";
import { baseName, dateFieldText, jobLine, parseDateField, type UploadJob } from "./uploads/uploadJobs";
import type { UploadForm, UploadJobsValue } from "./uploads/useUploadJobs";

export const SPOKEN_LANGUAGES = ["auto", "en", "no", "da", "sv", "de", "zh"] as const;

interface Fields {
  title: string;
  participants: string;
  date: string;
  topic: string;
  notes: string;
}

const EMPTY: Fields = { title: "", participants: "", date: "", topic: "", notes: "" };

export function UploadTab(props: { uploads: UploadJobsValue; configured: boolean; openSettings(): void }) {
  const { t } = useShell();
  const picker = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<File | null>(null);
  const [lang, setLang] = useState<string>("auto");
  const [fields, setFields] = useState<Fields>(EMPTY);
  // What the last choice of a file put into the title and date: typed values are never replaced.
  const filled = useRef({ title: "", date: "" });
  const sending = props.uploads.sending;

  const set = (patch: Partial<Fields>) => setFields((f) => ({ ...f, ...patch }));
  const choose = (next: File | null) => {
    const title = next ? baseName(next.name) : "";
    const date = next ? dateFieldText(next.lastModified) : "";
    setFields((f) => ({
      ...f,
      title: f.title === filled.current.title ? title : f.title,
      date: f.date === filled.current.date ? date : f.date,
    }));
    filled.current = { title, date };
    setFile(next);
  };

  const canSend = file !== null && props.configured && !sending;
  const hint = file === null ? t("capture.upload.chooseFirst") : !props.configured ? t("capture.upload.configureFirst") : undefined;

  const transcribe = async () => {
    if (!file || !canSend) return;
    const form: UploadForm = {
      title: fields.title,
      participants: fields.participants,
      topic: fields.topic,
      startedAt: parseDateField(fields.date, file.lastModified),
      notes: fields.notes,
    };
    if (await props.uploads.submit(file, [], lang, form)) {
      setFields(EMPTY);
      filled.current = { title: "", date: "" };
      setFile(null);
      setLang("auto");
      if (picker.current) picker.current.value = "";
    }
  };

  return (
    <div class="upload-tab" data-testid="upload-tab">
      <div class="upload-form">
        <input
          ref={picker}
          type="file"
          accept="audio/*"
          hidden
          data-testid="upload-picker"
          onChange={(e) => choose((e.currentTarget as HTMLInputElement).files?.[0] ?? null)}
        />
        <div class="upload-file-row" aria-label={t("capture.upload.audioFile")}>
          <Button look="outline" size="sm" onClick={() => picker.current?.click()} title={file ? t("capture.upload.changeFile") : undefined}>
            {file ? file.name : t("capture.upload.chooseFile")}
          </Button>
          {file && (
            <Button
              look="ghost"
              size="sm"
              aria-label={t("capture.upload.removeFile")}
              onClick={() => {
                choose(null);
                if (picker.current) picker.current.value = "";
              }}
            >
              ×
            </Button>
          )}
        </div>
        <label class="upload-field">
          <span>{t("capture.upload.spokenLanguage")}</span>
          <select value={lang} onChange={(e) => setLang((e.currentTarget as HTMLSelectElement).value)}>
            {SPOKEN_LANGUAGES.map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </label>
        <TextField label={t("capture.upload.title")} placeholder={t("capture.upload.titlePlaceholder")} value={fields.title} onInput={(title) => set({ title })} />
        <TextField label={t("capture.upload.participants")} placeholder={t("capture.upload.participantsPrompt")} value={fields.participants} onInput={(participants) => set({ participants })} />
        <TextField label={t("capture.upload.date")} placeholder={t("capture.upload.datePrompt")} value={fields.date} onInput={(date) => set({ date })} />
        <TextField label={t("capture.upload.topic")} placeholder={t("capture.upload.topicPrompt")} value={fields.topic} onInput={(topic) => set({ topic })} />
        <label class="upload-field">
          <span>{t("capture.upload.notes")}</span>
          <textarea
            placeholder={t("capture.upload.notesPlaceholder")}
            value={fields.notes}
            onInput={(e) => set({ notes: (e.currentTarget as HTMLTextAreaElement).value })}
          />
        </label>
        <p class="upload-filed muted" data-testid="upload-filed">
          {file ? `${t("capture.upload.filedAtTranscribe")} · ${t("capture.upload.oneShot")}` : t("capture.upload.notFiled")}
        </p>
        <div class="upload-actions">
          <Button look="go" disabled={!canSend} title={hint} onClick={() => void transcribe()} data-testid="upload-transcribe">
            {sending ? t("capture.upload.sending") : t("capture.upload.transcribe")}
          </Button>
          {!props.configured && (
            <Button look="outline" size="sm" onClick={props.openSettings}>
              {t("shell.settings.title")}
            </Button>
          )}
        </div>
      </div>
      <section class="upload-files" aria-label={t("capture.upload.files")}>
        <header class="upload-files-head">
          <h3>{t("capture.upload.files")}</h3>
          <Button look="link" size="sm" onClick={() => void openMeetingsFolder()}>
            {t("capture.upload.openFolder")}
          </Button>
        </header>
        {props.uploads.jobs.length === 0 ? (
          <p class="muted">{t("capture.upload.noUploads")}</p>
        ) : (
          <ul class="upload-list" data-testid="upload-list">
            {props.uploads.jobs.map((job) => (
              <JobRow key={job.id} job={job} />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function JobRow({ job }: { job: UploadJob }) {
  const { t } = useShell();
  const line = jobLine(job);
  return (
    <li class="upload-job" data-testid="upload-job" data-status={job.status}>
      <span class="upload-job-name">{job.filename}</span>
      <span class={job.status === "failed" ? "upload-job-state warning-text" : "upload-job-state muted"} data-testid="upload-job-state">
        {"key" in line ? t(line.key) : line.text}
      </span>
      {job.status === "done" && (
        <Button look="link" size="sm" onClick={() => void openMeetingFolder(job.folderName)}>
          {t("capture.upload.openFolder")}
        </Button>
      )}
    </li>
  );
}

function TextField(props: { label: string; placeholder: string; value: string; onInput(value: string): void }) {
  return (
    <label class="upload-field">
      <span>{props.label}</span>
      <input type="text" placeholder={props.placeholder} value={props.value} onInput={(e) => props.onInput((e.currentTarget as HTMLInputElement).value)} />
    </label>
  );
}
