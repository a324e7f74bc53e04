// The notes header (title and details) and the note blocks. Saving them is the notes writer's job.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import type { MessageKey } from "../../platform/i18n/translator";
import { useShell } from "../../platform/shellServices";
import { useCaptureSession, type MeetingDetails } from "./session/CaptureSession";
import { blockTime, insertBlockAfter, newBlock, removeBlock, setBlockText } from "./folder/notes";

const DETAIL_FIELDS: { key: Exclude<keyof MeetingDetails, "name">; label: MessageKey; prompt: MessageKey }[] = [
  { key: "participants", label: "capture.notes.participants", prompt: "capture.notes.participantsPrompt" },
  { key: "topic", label: "capture.notes.topic", prompt: "capture.notes.topicPrompt" },
  { key: "references", label: "capture.notes.references", prompt: "capture.notes.referencesPrompt" },
];

export function NotesEditor() {
  const { t } = useShell();
  const s = useCaptureSession();
  const focusIndex = useRef<{ index: number; atEnd: boolean } | null>(null);
  const areas = useRef<(HTMLTextAreaElement | null)[]>([]);

  // In the commit that adds or removes a block, not after the next frame: until the focus moves, the
  // keys typed go to no box (the one they were typed into may be gone) and are lost.
  useLayoutEffect(() => {
    const f = focusIndex.current;
    if (!f) return;
    focusIndex.current = null;
    const el = areas.current[f.index];
    if (!el) return;
    el.focus();
    if (f.atEnd) el.setSelectionRange(el.value.length, el.value.length);
  }, [s.notes]);
  useEffect(() => {
    for (const el of areas.current) {
      if (!el) continue;
      el.style.height = "auto";
      el.style.height = `${el.scrollHeight}px`;
    }
  }, [s.notes]);

  const status =
    s.startedAt === null
      ? t("capture.notes.statusNotStarted")
      : s.notesPath !== null
        ? t("capture.notes.statusSaved")
        : t("capture.notes.statusUnsaved");
  return (
    <section
      class="notes"
      data-testid="notes"
      onFocusOut={(e) => {
        // Leaving the notes area writes what is pending at once.
        const next = (e as FocusEvent).relatedTarget as Node | null;
        if (!next || !(e.currentTarget as HTMLElement).contains(next)) void s.flushNotes();
      }}
    >
      <input
        class="notes-title"
        aria-label={t("capture.notes.title")}
        placeholder={t("capture.notes.titlePlaceholder")}
        value={s.details.name}
        readOnly={s.startedAt !== null}
        onInput={(e) => s.patchDetails({ name: (e.currentTarget as HTMLInputElement).value })}
      />
      <div class="notes-details">
        {DETAIL_FIELDS.map((f) => {
          const value = s.details[f.key];
          const prompt = t(f.prompt);
          return (
            <input
              key={f.key}
              class="notes-detail"
              aria-label={t(f.label)}
              placeholder={prompt}
              size={Math.max(prompt.length, value.length) + 1}
              value={value}
              onInput={(e) => s.patchDetails({ [f.key]: (e.currentTarget as HTMLInputElement).value })}
            />
          );
        })}
      </div>
      {s.notes.length === 0 ? (
        <textarea
          class="notes-body"
          aria-label={t("capture.notes.body")}
          placeholder={t("capture.notes.bodyPlaceholder")}
          value=""
          onInput={(e) => {
            const text = (e.currentTarget as HTMLTextAreaElement).value;
            focusIndex.current = { index: 0, atEnd: true };
            s.setNotes([newBlock(Date.now(), text)]);
          }}
        />
      ) : (
        <div class="note-blocks">
          {s.notes.map((b, i) => {
            const time = blockTime(b.at);
            return (
              <div class="note-block" key={b.id}>
                <span class="note-time">{time}</span>
                <textarea
                  ref={(el) => void (areas.current[i] = el)}
                  rows={1}
                  aria-label={t("capture.notes.blockLabel", { time })}
                  value={b.text}
                  onInput={(e) => s.setNotes(setBlockText(s.notes, i, (e.currentTarget as HTMLTextAreaElement).value))}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && !e.shiftKey) {
                      e.preventDefault();
                      focusIndex.current = { index: i + 1, atEnd: false };
                      s.setNotes(insertBlockAfter(s.notes, i, Date.now()));
                    } else if (e.key === "Backspace" && b.text === "") {
                      e.preventDefault();
                      focusIndex.current = i > 0 ? { index: i - 1, atEnd: true } : null;
                      s.setNotes(removeBlock(s.notes, i));
                    }
                  }}
                />
              </div>
            );
          })}
        </div>
      )}
      <p class="notes-status muted" data-testid="notes-status">
        {status}
      </p>
    </section>
  );
}
