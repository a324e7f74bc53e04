// The meeting setup: where the meeting is, the languages, the microphone, and Start.
import { useEffect, useRef } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Button, cn } from "../../platform/ui/components";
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
}) {
  const { t } = useShell();
  const s = useCaptureSession();
  const { picks } = props;
  const ref = useRef<HTMLDivElement>(null);
  const startRef = useRef<HTMLButtonElement>(null);
  const prefs = { yourLang: s.yourLang, theirLang: s.theirLang, dual: s.dualMode, translateTo: s.translateTo };
  const ready = setupReady({ ...picks, prefs });
  const startEnabled = s.ready && !s.starting && ready;

  // Focus goes to Start when the popover opens with it enabled, and when it becomes enabled
  // while focus is inside (but not in a list).
  const opened = useRef(false);
  useEffect(() => {
    const el = ref.current;
    if (!startEnabled) {
      opened.current = true;
      return;
    }
    const active = document.activeElement;
    const inside = !!el && el.contains(active);
    if (!opened.current || (inside && !(active instanceof HTMLSelectElement))) startRef.current?.focus();
    opened.current = true;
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
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          props.onClose();
        }
      }}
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
