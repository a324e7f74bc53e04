// The side panel's page: the running meeting as the main page's snapshots show it, and the
// buttons, quick note and images that go back to the main page.
import { useEffect, useRef, useState } from "preact/hooks";
import type { MessageKey, Translate } from "../../../platform/i18n/translator";
import { Button } from "../../../platform/ui/components";
import { LegStatusDotView } from "../LegStatusDot";
import { NoticeTurns } from "../images/noticeTurns";
import { entryText, shownText } from "../images/visual";
import { formatSize, MAX_IMAGE_BYTES, type PanelPhase, type PanelSnapshot } from "./protocol";
import { CameraIcon, MonitorIcon, PlusIcon, ScanIcon, WindowIcon } from "./icons";
import { usePanelLink, type PanelLink, type SendResult } from "./usePanelLink";

const PHASE_KEY: Partial<Record<PanelPhase, MessageKey>> = {
  idle: "capture.panel.phaseIdle",
  starting: "capture.panel.phaseStarting",
  reconnecting: "capture.panel.phaseReconnecting",
  interrupted: "capture.panel.phaseInterrupted",
  finalizing: "capture.panel.phaseFinalizing",
  ended: "capture.panel.phaseEnded",
};

const TABS = [
  { key: "samtale", label: "capture.panel.tabTranscript" },
  { key: "notater", label: "capture.panel.tabNotes" },
  { key: "bilder", label: "capture.panel.tabImages" },
] as const;
type TabKey = (typeof TABS)[number]["key"];

const IMAGE_TYPES = ["image/jpeg", "image/png"];

export type PanelNotice = { kind: "unsupported" | "readFailed" } | { kind: Exclude<SendResult, "ok">; size: number };

const two = (n: number) => String(n).padStart(2, "0");

export function clockText(seconds: number): string {
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

function hhmm(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function noticeText(t: Translate, n: PanelNotice): string {
  switch (n.kind) {
    // The panel's own image notices read as the Capture window's for the same cause.
    case "unsupported":
      return t("capture.visual.unsupported");
    case "readFailed":
      return t("capture.visual.readFailed");
    case "refused":
      return t("capture.visual.refused");
    case "tooLarge":
      return t("capture.panel.imageTooLarge", { size: formatSize(n.size), max: formatSize(MAX_IMAGE_BYTES) });
    case "emitFailed":
      return t("capture.panel.imageEmitFailed");
    case "noAck":
      return t("capture.panel.imageNoAck", { size: formatSize(n.size) });
  }
}

function useScrollToEnd(dep: unknown) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [dep]);
  return ref;
}

function TranscriptTab({ s, t }: { s: PanelSnapshot; t: Translate }) {
  const ref = useScrollToEnd(`${s.tail.length}:${s.tail[s.tail.length - 1]?.ts}:${s.interim?.text}`);
  if (s.tail.length === 0 && !s.interim) return <p class="panel-empty">{t("capture.panel.captionsEmpty")}</p>;
  return (
    <div class="panel-lines" ref={ref}>
      {s.tail.map((line, i) => (
        <p key={i} class={`panel-line panel-line-${line.kind}`} data-kind={line.kind} data-testid="panel-line">
          <span class="panel-tag">
            {line.kind === "translation" && line.lang ? line.lang : line.speaker ? line.speaker.toUpperCase() : t("capture.panel.sourceTag")}
          </span>{" "}
          <span class="panel-text">{line.text}</span>
        </p>
      ))}
      {s.interim && (
        <p class="panel-line panel-interim" data-testid="panel-interim">
          <span class="panel-tag">{t("capture.panel.interimTag")}</span> <span class="panel-text">{s.interim.text}</span>
        </p>
      )}
    </div>
  );
}

function NotesTab({ s, t, link, stale }: { s: PanelSnapshot; t: Translate; link: PanelLink; stale: boolean }) {
  const [text, setText] = useState("");
  const ref = useScrollToEnd(s.notes.length);
  return (
    <>
      {s.notes.length === 0 ? (
        <p class="panel-empty">{t("capture.panel.notesEmpty")}</p>
      ) : (
        <div class="panel-lines" ref={ref}>
          {s.notes.map((n) => (
            <p key={n.id} class="panel-line panel-note" data-testid="panel-note">
              <span class="panel-tag">{hhmm(n.at)}</span> <span class="panel-text">{n.text}</span>
            </p>
          ))}
        </div>
      )}
      <label class="sr-only" for="panel-quick-note">{t("capture.panel.quickNote")}</label>
      <input
        id="panel-quick-note"
        class="panel-quick-note"
        data-testid="panel-quick-note"
        type="text"
        value={text}
        disabled={stale}
        placeholder={t("capture.panel.quickNotePlaceholder")}
        onPointerDown={() => {
          if (!stale) link.takeKeyboard();
        }}
        onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          const trimmed = text.trim();
          if (trimmed === "") return;
          link.sendNote(trimmed);
          setText("");
        }}
      />
    </>
  );
}

function ImagesTab({ s, t, link, enabled }: { s: PanelSnapshot; t: Translate; link: PanelLink; enabled: boolean }) {
  const [sending, setSending] = useState<{ id: number; size: number }[]>([]);
  const [notice, setNotice] = useState<PanelNotice | null>(null);
  const nextId = useRef(0);
  const picker = useRef<HTMLInputElement>(null);
  // An image's confirmation can come after a newer paste was refused.
  const [turns] = useState(() => new NoticeTurns());
  const showNotice = (turn: number, next: PanelNotice | null) => {
    if (turns.shows(turn, next !== null)) setNotice(next);
  };

  const take = async (file: File, source: "paste" | "file") => {
    const turn = turns.next();
    if (!IMAGE_TYPES.includes(file.type)) {
      showNotice(turn, { kind: "unsupported" });
      return;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      showNotice(turn, { kind: "readFailed" });
      return;
    }
    const entry = { id: nextId.current++, size: bytes.length };
    setSending((cur) => [...cur, entry]);
    let result: SendResult;
    try {
      result = await link.sendImage(bytes, file.type, source);
    } catch {
      result = "emitFailed";
    }
    setSending((cur) => cur.filter((e) => e !== entry));
    showNotice(turn, result === "ok" ? null : { kind: result, size: entry.size });
  };
  const showNoticeRef = useRef(showNotice);
  showNoticeRef.current = showNotice;
  const takeRef = useRef(take);
  takeRef.current = take;

  useEffect(() => {
    if (!enabled) return;
    const onPaste = (e: ClipboardEvent) => {
      const files = Array.from(e.clipboardData?.files ?? []);
      const image = files.find((f) => IMAGE_TYPES.includes(f.type));
      if (image) {
        e.preventDefault();
        void takeRef.current(image, "paste");
      } else if (files.some((f) => f.type.startsWith("image/"))) {
        e.preventDefault();
        showNoticeRef.current(turns.next(), { kind: "unsupported" });
      }
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [enabled]);

  return (
    <>
      <div class="panel-row panel-image-row">
        {enabled && <span class="panel-hint">{t("capture.visual.pasteHint")}</span>}
        <Button size="sm" look="outline" disabled={!enabled} onClick={() => picker.current?.click()} data-testid="panel-add-image">
          <PlusIcon />
          {t("capture.panel.addImage")}
        </Button>
        <input
          ref={picker}
          type="file"
          accept={IMAGE_TYPES.join(",")}
          hidden
          data-testid="panel-image-picker"
          onChange={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const file = input.files?.[0];
            input.value = "";
            if (file) void take(file, "file");
          }}
        />
      </div>
      {(sending.length > 0 || notice) && (
        <div role="status" class="panel-image-status" data-testid="panel-image-status">
          {sending.map((e) => (
            <p key={e.id}>{t("capture.panel.imageSending", { size: formatSize(e.size) })}</p>
          ))}
          {notice && <p data-testid="panel-image-notice">{noticeText(t, notice)}</p>}
        </div>
      )}
      {s.visuals.length === 0 ? (
        <p class="panel-empty">{t("capture.panel.imagesEmpty")}</p>
      ) : (
        <div class="panel-lines">
          {s.visuals.map((v) => (
            <p key={v.id} class={v.status === "described" ? "panel-line panel-visual panel-visual-described" : "panel-line panel-visual"} data-testid="panel-visual">
              <span class="panel-tag">{hhmm(v.at)}</span> <span class="panel-file">{v.file}</span>{" "}
              <span class="panel-text">{shownText(t, entryText(v))}</span>
            </p>
          ))}
        </div>
      )}
      {s.visualsTotal > 3 && (
        <Button look="link" size="sm" class="panel-all-images" onClick={link.sendOpenImages} data-testid="panel-all-images">
          {t("capture.visual.allImages", { count: s.visualsTotal })}
        </Button>
      )}
    </>
  );
}

export function PanelView({ t, link }: { t: Translate; link: PanelLink }) {
  const [tab, setTab] = useState<TabKey>("samtale");
  const s = link.snapshot;
  if (!s)
    return (
      <main class="panel-page panel-connecting" data-testid="panel-page">
        <p class="panel-empty">{t("capture.panel.connecting")}</p>
      </main>
    );
  const stale = link.stale;
  const stopKey: MessageKey | null =
    s.phase === "starting" ? "capture.panel.cancel" : ["live", "reconnecting", "interrupted"].includes(s.phase) ? "capture.panel.stop" : null;
  const imagesEnabled = !stale && s.imagesOpen;
  const phaseKey = PHASE_KEY[s.phase];
  return (
    <main class="panel-page" data-testid="panel-page" data-phase={s.phase}>
      {stale && (
        <p role="status" class="panel-stale" data-testid="panel-stale">
          {t("capture.panel.lostContact")}
        </p>
      )}
      <header class="panel-head">
        <div class="panel-row panel-status-row">
          <LegStatusDotView t={t} side="you" up={s.legStatus.you} muted={s.micMuted}
            degraded={s.degradedLegs.you || s.degradedLegs.unattributed} />
          {s.dual && <LegStatusDotView t={t} side="them" up={s.legStatus.them} degraded={s.degradedLegs.them || s.degradedLegs.unattributed} />}
          <span class="panel-elapsed" data-testid="panel-elapsed">{clockText(link.elapsed)}</span>
          {/* A narrow panel shows only the window buttons' icons, so the row still holds them and
              Stop; their names stay as tooltips. */}
          <span class="panel-actions">
            <Button size="icon" look="ghost" title={t("capture.panel.showMain")} aria-label={t("capture.panel.showMain")}
              onClick={link.showMain} data-testid="panel-show-main">
              <WindowIcon />
              <span class="panel-action-label">{t("capture.panel.showMain")}</span>
            </Button>
            <Button size="icon" look="ghost" title={t("capture.panel.moveDisplay")} aria-label={t("capture.panel.moveDisplay")}
              onClick={link.moveDisplay} data-testid="panel-move-display">
              <MonitorIcon />
              <span class="panel-action-label">{t("capture.panel.moveDisplay")}</span>
            </Button>
            {stopKey && (
              <Button size="sm" look="destructive" disabled={stale} onClick={link.sendStop} data-testid="panel-stop">
                {t(stopKey)}
              </Button>
            )}
          </span>
        </div>
        <p class="panel-name" title={s.name} data-testid="panel-name">
          {s.name}
        </p>
        <div class="panel-row panel-image-buttons">
          <Button size="sm" look="outline" disabled={!imagesEnabled} onClick={link.sendCamera} data-testid="panel-camera">
            <CameraIcon />
            {t("capture.camera.title")}
          </Button>
          <Button size="sm" look="outline" disabled={!imagesEnabled} onClick={link.sendScreenshot} data-testid="panel-screenshot">
            <ScanIcon />
            {t("capture.panel.screenshot")}
          </Button>
        </div>
        {phaseKey && <p class="panel-phase" data-testid="panel-phase">{t(phaseKey)}</p>}
      </header>
      <section id={`panel-tab-${tab}`} role="tabpanel" aria-labelledby={`panel-tabbtn-${tab}`} class="panel-content"
        data-testid="panel-content">
        {tab === "samtale" && <TranscriptTab s={s} t={t} />}
        {tab === "notater" && <NotesTab s={s} t={t} link={link} stale={stale} />}
        {tab === "bilder" && <ImagesTab s={s} t={t} link={link} enabled={imagesEnabled} />}
      </section>
      <nav role="tablist" aria-label={t("capture.panel.tablist")} class="panel-tabs" data-testid="panel-tabs">
        {TABS.map((x) => (
          <button key={x.key} id={`panel-tabbtn-${x.key}`} type="button" role="tab" aria-selected={tab === x.key}
            class="panel-tab" onClick={() => setTab(x.key)}>
            {t(x.label)}
          </button>
        ))}
      </nav>
    </main>
  );
}

export function PanelPage({ t }: { t: Translate }) {
  const link = usePanelLink();
  return <PanelView t={t} link={link} />;
}
