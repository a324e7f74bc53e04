// The meeting prompt: asks whether to capture a detected meeting and answers with global events.
import { useEffect, useRef, useState } from "preact/hooks";
import { emit, listen, type Unlisten } from "../platform/bridge";
import type { Translate } from "../platform/i18n/translator";
import { Button } from "../platform/ui/components";
import { MicIcon } from "../platform/ui/icons";

export interface DetectPrompt {
  key: string;
  name: string;
  kind: string;
  source?: "mic" | "calendar";
  event?: { id: string; title: string; conference?: string };
}

export const ANSWER_AFTER_MS = 15_000;

export function promptTitle(t: Translate, p: DetectPrompt): string {
  if (p.event && p.source === "calendar") return t("shell.detect.titleCalendar", { event: p.event.title });
  if (p.event) {
    const via = p.kind === "browser" && p.event.conference === "meet" ? t("shell.detect.viaMeet") : p.name;
    return t("shell.detect.titleLinked", { event: p.event.title, via });
  }
  return p.kind === "meeting" ? t("shell.detect.titleMeeting", { app: p.name }) : t("shell.detect.titleBrowser", { app: p.name });
}

type Answer = "detect:start" | "detect:not-now" | "detect:mute" | "detect:closed";

export function DetectPage({ t }: { t: Translate }) {
  const [prompt, setPrompt] = useState<DetectPrompt | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const promptRef = useRef<DetectPrompt | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = (p: DetectPrompt | null) => {
    promptRef.current = p;
    setPrompt(p);
  };
  const answer = (event: Answer) => {
    const p = promptRef.current;
    stopTimer();
    show(null);
    if (!p) return;
    const payload: Record<string, unknown> = { key: p.key };
    if (p.event) payload.eventId = p.event.id;
    if (event === "detect:mute") payload.name = p.name;
    emit(event, payload).catch(() => undefined);
  };
  const answerRef = useRef(answer);
  answerRef.current = answer;

  useEffect(() => {
    let closed = false;
    const offs: Unlisten[] = [];
    Promise.all([
      listen<DetectPrompt>("detect:show", (e) => {
        const p = e.payload;
        if (p === null || typeof p !== "object" || typeof p.key !== "string") return;
        if (promptRef.current?.key !== p.key) setMenuOpen(false);
        show(p);
        stopTimer();
        timer.current = setTimeout(() => answerRef.current("detect:closed"), ANSWER_AFTER_MS);
      }),
      listen("detect:hide", () => {
        stopTimer();
        show(null);
      }),
    ]).then(
      (list) => {
        offs.push(...list);
        if (closed) list.forEach((off) => off());
        else emit("detect:ready").catch(() => undefined);
      },
      () => undefined,
    );
    return () => {
      closed = true;
      offs.forEach((off) => off());
      stopTimer();
    };
  }, []);

  // Without a prompt the page is empty (it still fills the window).
  if (!prompt) return <main data-testid="detect-page" style={{ minHeight: "100vh" }} />;
  const title = promptTitle(t, prompt);
  const calendar = prompt.source === "calendar";
  return (
    <main data-testid="detect-page">
      <div role="alertdialog" aria-live="assertive" aria-labelledby="detect-title" key={prompt.key} class="view">
        <div class="row">
          <span aria-hidden="true">{calendar ? "📅" : <MicIcon />}</span>
          <h1 id="detect-title" style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }} title={title}>
            {title}
          </h1>
        </div>
        <p>{t("shell.detect.subtitle")}</p>
        {!calendar && (
          <div>
            <Button size="sm" look="ghost" aria-label={t("shell.detect.more")} aria-expanded={menuOpen}
              onClick={() => setMenuOpen((o) => !o)} data-testid="detect-more">
              ⋯
            </Button>
            {menuOpen && (
              <div role="menu">
                <button type="button" role="menuitem" onClick={() => {
                  setMenuOpen(false);
                  if (promptRef.current?.source !== "calendar") answer("detect:mute");
                }}>
                  {t("shell.detect.mute", { app: prompt.name })}
                </button>
              </div>
            )}
          </div>
        )}
        <div class="row" style={{ justifyContent: "flex-end" }}>
          <Button look="outline" onClick={() => answer("detect:not-now")}>{t("shell.detect.notNow")}</Button>
          <Button look="go" onClick={() => answer("detect:start")}>{t("shell.detect.start")}</Button>
        </div>
      </div>
    </main>
  );
}
