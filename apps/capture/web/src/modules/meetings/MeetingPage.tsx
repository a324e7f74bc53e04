// One meeting's page: its files in a fixed order, each read on its own; a search target's lines are
// highlighted unless the file changed since the search, and scrolled into view once per opening;
// the image file's pictures get previews read near the visible area.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { fs, path, opener } from "../../platform/plugins";
import { formatTag } from "../../platform/i18n/translator";
import { useShell } from "../../platform/shellServices";
import { Button, cn } from "../../platform/ui/components";
import type { IndexClient } from "./client";
import { PicturePreview } from "./PicturePreview";
import { PictureQueue, picturePath, shrinkInPage } from "./pictures";
import {
  dateText,
  isImageFileName,
  lengthText,
  meetingFolderPath,
  orderFiles,
  parseImageLine,
  sectionTitle,
  type IndexError,
  type JumpTarget,
  type MeetingRow,
} from "./logic";

type FileInfo = { name: string; source: string; lang?: string | null };
type Lines = { from: number; lines: string[]; truncated: boolean; fp: string };
type FileState = { state: "loading" } | { state: "shown"; lines: Lines } | { state: "gone" } | { state: "failed" };

export function MeetingPage(props: {
  client: IndexClient;
  id: string;
  target?: JumpTarget;
  onBack(): void;
  onOff(): void;
}) {
  const { client, id, target } = props;
  const { t, locale } = useShell();
  const tag = formatTag(locale);
  const [meeting, setMeeting] = useState<{ meeting: MeetingRow; files: FileInfo[] }>();
  const [failure, setFailure] = useState<"gone" | "failed">();
  const [files, setFiles] = useState<Record<string, FileState>>({});
  const scrolled = useRef(false);
  const targetLine = useRef<HTMLElement | null>(null);
  // One queue per opening: previews are read one at a time and withdrawn with the page.
  const pictures = useMemo(
    () =>
      new PictureQueue({
        read: (meetingId, name) => fs.readFile(picturePath(meetingId, name)!, { baseDir: "document" }),
        shrink: shrinkInPage,
      }),
    [id],
  );

  useEffect(() => {
    let alive = true;
    (async () => {
      let answer;
      try {
        answer = await client.meeting(id);
      } catch (error) {
        if (!alive) return;
        const message = (error as IndexError).message;
        if (message === "off") return props.onOff();
        setFailure(message === "not_found" ? "gone" : "failed");
        return;
      }
      if (!alive) return;
      setMeeting(answer);
      const list = answer.files ?? [];
      setFiles(Object.fromEntries(list.map((f) => [f.name, { state: "loading" } as FileState])));
      for (const f of list) {
        client.lines(id, f.name).then(
          (lines) => alive && setFiles((s) => ({ ...s, [f.name]: { state: "shown", lines } })),
          (error: IndexError) => {
            if (!alive) return;
            if (error.message === "off") return props.onOff();
            setFiles((s) => ({ ...s, [f.name]: { state: error.message === "not_found" ? "gone" : "failed" } }));
          },
        );
      }
    })();
    return () => {
      alive = false;
    };
  }, [id]);

  // Once the target's file is in, its first line (or the file's last) goes to the middle, once.
  const targetFile = target ? files[target.file] : undefined;
  useEffect(() => {
    if (scrolled.current || !targetFile || targetFile.state !== "shown") return;
    scrolled.current = true;
    targetLine.current?.scrollIntoView({ block: "center" });
  }, [targetFile]);

  const openFolder = async () => {
    try {
      const docs = await path.documentDir();
      const folder = meetingFolderPath(docs, id);
      if (folder) await opener.openPath(folder);
    } catch {
      console.warn("meetings: open folder failed");
    }
  };

  const back = (
    <Button look="ghost" size="sm" onClick={props.onBack}>
      {t("meetings.page.back")}
    </Button>
  );
  if (failure)
    return (
      <section class="view" data-testid="meeting-page">
        {back}
        <p class="meetings-state">{t(failure === "gone" ? "meetings.page.gone" : "meetings.state.failed")}</p>
      </section>
    );
  if (!meeting)
    return (
      <section class="view" data-testid="meeting-page">
        {back}
      </section>
    );

  const row = meeting.meeting;
  const headLine = [dateText(tag, row.date), lengthText(t, row.length_s)];
  if (row.people?.length) headLine.push(row.people.join(", "));

  return (
    <section class="view meeting-page" data-testid="meeting-page">
      <header class="meeting-head">
        {back}
        <h1 class="view-title">{row.title}</h1>
        <p class="muted">{headLine.join(" · ")}</p>
        <Button look="outline" size="sm" onClick={() => void openFolder()}>
          {t("meetings.page.openFolder")}
        </Button>
      </header>
      {orderFiles(meeting.files ?? []).map((f) => {
        const state = files[f.name] ?? { state: "loading" };
        const isTarget = target?.file === f.name;
        const title = sectionTitle(t, tag, f.source, f.lang);
        const content = (
          <FileBody
            state={state}
            visual={f.source === "visual" ? { queue: pictures, id } : undefined}
            target={isTarget ? target : undefined}
            lineRef={(el) => {
              if (isTarget) targetLine.current = el;
            }}
          />
        );
        if (f.source === "translation")
          return (
            <details class="meeting-file" key={f.name} open={isTarget} data-file={f.name}>
              <summary>{title}</summary>
              {content}
            </details>
          );
        return (
          <section class="meeting-file" key={f.name} data-file={f.name}>
            <h2>{title}</h2>
            {content}
          </section>
        );
      })}
    </section>
  );
}

function FileBody(props: {
  state: FileState;
  /** For the image file: its pictures' previews come from this queue and meeting. */
  visual?: { queue: PictureQueue; id: string };
  target?: JumpTarget;
  lineRef(el: HTMLElement | null): void;
}) {
  const { t } = useShell();
  const { state, target } = props;
  if (state.state === "loading") return null;
  if (state.state === "gone") return <p class="muted">{t("meetings.page.fileGone")}</p>;
  if (state.state === "failed") return <p class="muted">{t("meetings.state.failed")}</p>;
  const { lines } = state;
  const changed = target !== undefined && lines.fp !== target.fp;
  const last = lines.from + lines.lines.length - 1;
  // The line scrolled to: the target's first line when it is shown, else the file's last line.
  const scrollTo = target && target.line_start >= lines.from && target.line_start <= last ? target.line_start : last;
  return (
    <div class="file-lines">
      {changed && <p class="banner banner-warning">{t("meetings.page.changed")}</p>}
      {lines.lines.map((text, i) => {
        const n = lines.from + i;
        const hit = target !== undefined && !changed && n >= target.line_start && n <= target.line_end;
        const ref = target !== undefined && n === scrollTo ? props.lineRef : undefined;
        if (props.visual) {
          const line = parseImageLine(text);
          const picture = line.name !== undefined && isImageFileName(line.name) ? line.name : undefined;
          return (
            <div class={cn("image-line", hit && "line-hit")} key={n} data-line={n} ref={ref}>
              <div class="image-line-text">
                {line.time && <h4 class="image-line-head">{`${line.time} · ${line.name}`}</h4>}
                <p>{line.lead}</p>
                {line.text.map((p, j) => (
                  <p key={j}>{p}</p>
                ))}
                {line.look && <p class="muted">{line.look}</p>}
              </div>
              {picture && <PicturePreview queue={props.visual.queue} id={props.visual.id} name={picture} />}
            </div>
          );
        }
        return (
          <p class={cn("file-line", hit && "line-hit")} key={n} data-line={n} ref={ref}>
            {text}
          </p>
        );
      })}
      {lines.truncated && <p class="muted">{t("meetings.page.truncated")}</p>}
    </div>
  );
}
