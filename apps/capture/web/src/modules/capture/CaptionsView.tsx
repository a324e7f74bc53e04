import { useEffect, useRef } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { useCaptureSession } from "./session/CaptureSession";

export function CaptionsView() {
  const { t } = useShell();
  const s = useCaptureSession();
  const c = s.captions;
  const interim = !c.source.isFinal ? c.source.text.trim() : "";
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [c.history.length, interim]);
  return (
    <section class="captions" data-testid="captions">
      <h2 class="card-title">{t("capture.captions.title")}</h2>
      {s.isLiveOrFinalizing && c.sttDegraded && (
        <p class="warning-text" data-testid="captions-degraded">
          {t("capture.captions.degraded")}
        </p>
      )}
      <div class="captions-list" ref={listRef}>
        {c.history.map((line, i) =>
          line.kind === "translation" ? (
            <p class="caption caption-translation" key={i} data-kind="translation">
              <span class="caption-tag">{line.lang}</span>
              <span class="caption-text">{line.text}</span>
            </p>
          ) : (
            <p class="caption caption-source" key={i} data-kind="source">
              <span class="caption-tag">{line.speaker ? line.speaker.toUpperCase() : t("capture.captions.sourceTag")}</span>
              <span class="caption-text">{line.text}</span>
            </p>
          ),
        )}
        {interim !== "" && (
          <p class="caption caption-interim" data-kind="interim">
            <span class="caption-tag">{t("capture.captions.interimTag")}</span>
            <em class="caption-text">{interim}</em>
          </p>
        )}
        {c.history.length === 0 && interim === "" && s.isLiveOrFinalizing && (
          <p class="muted">{t("capture.captions.awaiting")}</p>
        )}
      </div>
    </section>
  );
}
