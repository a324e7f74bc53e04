// The meeting setup: where the meeting is, the languages, the microphone, and Start.
import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Button, cn } from "../../platform/ui/components";
import { FOCUSABLE } from "../../platform/ui/Dialog";
import { useCaptureSession } from "./session/CaptureSession";
import { LANGUAGES, SPOKEN, micLabel, setupReady } from "./session/prefs";

export interface SetupPicks {
  wherePicked: boolean;
  theirPicked: boolean;
}

function LanguageButtons(props: { value: string; onPick(code: string): void; pressedOnlyIf?: boolean; label: string }) {
  return (
    <div class="lang-buttons" role="group" aria-label={props.label}>
      {SPOKEN.map((l) => {
        const pressed = props.pressedOnlyIf !== false && props.value === l.code;
        return (
          <button
            type="button"
            key={l.code}
            class={cn("lang-button", pressed && "lang-pressed")}
            aria-pressed={pressed}
            title={l.name}
            onClick={() => props.onPick(l.code)}
          >
            {l.code.toUpperCase()}
          </button>
        );
      })}
    </div>
  );
}

export function SetupPopover(props: {
  picks: SetupPicks;
  setPicks(p: SetupPicks): void;
  onClose(): void;
  /** The summary button the popover hangs from. */
  anchor: RefObject<HTMLElement>;
}) {
  const { t } = useShell();
  const s = useCaptureSession();
  const { picks } = props;
  const ref = useRef<HTMLDivElement>(null);
  const startRef = useRef<HTMLButtonElement>(null);
  const prefs = { yourLang: s.yourLang, theirLang: s.theirLang, dual: s.dualMode, translateTo: s.translateTo };
  const ready = setupReady({ ...picks, prefs });
  const startEnabled = s.ready && !s.starting && ready;

  // Closing with the focus inside hands it back to the control that had it when the popover
  // opened (its own summary button when that is gone), so a keyboard user stays where they were.
  useLayoutEffect(() => {
    const before = document.activeElement;
    const opener = before instanceof HTMLElement && before !== document.body ? before : null;
    return () => {
      if (!ref.current?.contains(document.activeElement)) return;
      const back = opener?.isConnected ? opener : props.anchor.current;
      back?.focus();
    };
  }, []);

  // Opening takes the focus: Start when it is enabled, else the first control. Later, Start
  // takes it when it becomes enabled while the focus is inside (but not in a list). Layout
  // effects, so a key pressed as the popover appears already lands in it.
  const opened = useRef(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!opened.current) {
      opened.current = true;
      (startEnabled ? startRef.current : el?.querySelector<HTMLElement>(FOCUSABLE))?.focus();
      return;
    }
    if (!startEnabled) return;
    const active = document.activeElement;
    if (el?.contains(active) && !(active instanceof HTMLSelectElement)) startRef.current?.focus();
  }, [startEnabled]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (ref.current && target && !ref.current.contains(target) && !(target as Element).closest?.("[data-setup-anchor]")) {
        props.onClose();
      }
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [props.onClose]);

  const pickWhere = (dual: boolean) => {
    s.setDualMode(dual);
    props.setPicks({ ...picks, wherePicked: true });
  };
  const current = s.devices.find((d) => d.deviceId === s.deviceId);

  return (
    <div
      class="popover setup-popover"
      ref={ref}
      role="dialog"
      aria-label={t("capture.setup.edit")}
      data-testid="setup-popover"
    >
      <h3 class="popover-heading">{t("capture.setup.where")}</h3>
      <div class="where-buttons">
        <Button
          look="outline"
          class={cn(picks.wherePicked && s.dualMode && "where-pressed")}
          aria-pressed={picks.wherePicked && s.dualMode}
          title={t("capture.setup.onlineTitle")}
          onClick={() => pickWhere(true)}
        >
          {t("capture.setup.online")}
        </Button>
        <Button
          look="outline"
          class={cn(picks.wherePicked && !s.dualMode && "where-pressed")}
          aria-pressed={picks.wherePicked && !s.dualMode}
          title={t("capture.setup.roomTitle")}
          onClick={() => pickWhere(false)}
        >
          {t("capture.setup.room")}
        </Button>
      </div>
      {picks.wherePicked && s.dualMode && (
        <>
          <h3 class="popover-heading">{t("capture.setup.youSpeak")}</h3>
          <LanguageButtons label={t("capture.setup.youSpeak")} value={s.yourLang} onPick={s.setYourLang} />
          <h3 class="popover-heading">{t("capture.setup.theySpeak")}</h3>
          <LanguageButtons
            label={t("capture.setup.theySpeak")}
            value={s.theirLang}
            pressedOnlyIf={picks.theirPicked}
            onPick={(code) => {
              s.setTheirLang(code);
              props.setPicks({ ...picks, theirPicked: true });
            }}
          />
          {!s.zonteAccount && (
            <label class="popover-field" title={t("capture.setup.translationTitle")}>
              <span class="popover-heading">{t("capture.setup.translation")}</span>
              <select
                value={s.translateTo ?? ""}
                onChange={(e) => {
                  const v = (e.currentTarget as HTMLSelectElement).value;
                  s.setTranslateTo(v === "" ? null : v);
                }}
              >
                <option value="">{t("capture.setup.translateOff")}</option>
                {LANGUAGES.map((l) => (
                  <option value={l.code} key={l.code}>
                    {l.name}
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      )}
      {picks.wherePicked && !s.dualMode && (
        <>
          <h3 class="popover-heading">{t("capture.setup.language")}</h3>
          <LanguageButtons label={t("capture.setup.language")} value={s.yourLang} onPick={s.setYourLang} />
        </>
      )}
      <label class="popover-field" title={micLabel(t, current) ?? undefined}>
        <span class="popover-heading">{t("capture.setup.microphone")}</span>
        <select value={s.deviceId ?? ""} onChange={(e) => s.setDeviceId((e.currentTarget as HTMLSelectElement).value)}>
          {s.devices.map((d) => (
            <option value={d.deviceId} key={d.deviceId}>
              {micLabel(t, d)}
            </option>
          ))}
        </select>
      </label>
      <Button
        look="go"
        buttonRef={startRef}
        disabled={!startEnabled}
        title={s.ready ? undefined : t(s.notReadyHintKey)}
        onClick={() => {
          props.onClose();
          s.onStart();
        }}
        data-testid="popover-start"
      >
        {t("capture.setup.start")}
      </Button>
      {!ready && (
        <p class="muted setup-hint" data-testid="setup-hint">
          {picks.wherePicked ? t("capture.setup.pickTheir") : t("capture.setup.pickWhere")}
        </p>
      )}
    </div>
  );
}
