// The Capture view: header with tabs, sync state and the setup, then the live area, the notes
// editor and the captions. It holds only the setup picks; the meeting lives in the session.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { useShell } from "../../platform/shellServices";
import { Button, cn } from "../../platform/ui/components";
import { MicIcon } from "../../platform/ui/icons";
import { useCaptureSession } from "./session/CaptureSession";
import { CaptionsView } from "./CaptionsView";
import { LegStatusDot } from "./LegStatusDot";
import { NotesEditor } from "./NotesEditor";
import { SetupPopover, type SetupPicks } from "./SetupPopover";
import { AutoEndDialog } from "./AutoEndDialog";
import { ACCOUNT_STATUS_TEXTS, BalanceLine } from "./engines/hosted";
import { RecapDialog } from "./RecapDialog";
import { micLabel, setupLanguageText, setupTooltip } from "./session/prefs";
import { syncTextKey } from "./session/session";
import { ImagesStrip } from "./images/ImagesStrip";
import { UploadTab } from "./UploadTab";

const NO_PICKS: SetupPicks = { wherePicked: false, theirPicked: false };

function WhereIcon(props: { picked: boolean; dual: boolean }) {
  const path = !props.picked
    ? "M9 9a3 3 0 1 1 4 2.8c-.6.3-1 .9-1 1.6V14M12 18h.01"
    : props.dual
      ? "M4 6h16v10H4zM2 19h20"
      : "M9 7a3 3 0 1 1 0 .01M17 8a2.5 2.5 0 1 1 0 .01M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6M15 14c3 0 6 2 6 5";
  return (
    <svg class="icon" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2"
      stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" data-where={!props.picked ? "unknown" : props.dual ? "online" : "room"}>
      <path d={path} />
    </svg>
  );
}

export function CaptureView({ params }: { params?: Record<string, unknown> }) {
  const { t } = useShell();
  const s = useCaptureSession();
  const [picks, setPicks] = useState<SetupPicks>(NO_PICKS);
  const [open, setOpen] = useState(false);
  const closePopover = useCallback(() => setOpen(false), []);
  const summaryRef = useRef<HTMLButtonElement>(null);

  const wantedView = params?.view;
  useEffect(() => {
    if (wantedView === "live" || wantedView === "upload") s.setView(wantedView);
    if (wantedView === "live") s.prefillFromCalendar();
  }, [wantedView]);
  // A hosted account has no Upload tab.
  useEffect(() => {
    if (s.view === "upload" && s.zonteAccount) s.setView("live");
  }, [s.view, s.zonteAccount]);
  const upload = s.view === "upload" && !s.zonteAccount;

  // Each meeting's setup is confirmed afresh.
  useEffect(() => {
    if (s.inSession) {
      setPicks(NO_PICKS);
      setOpen(false);
    }
  }, [s.inSession]);

  const prefs = { yourLang: s.yourLang, theirLang: s.theirLang, dual: s.dualMode, translateTo: s.translateTo };
  const setupView = { ...picks, prefs, hostedAccount: s.zonteAccount };
  const mic = micLabel(t, s.devices.find((d) => d.deviceId === s.deviceId));
  const syncKey = s.folderName !== null ? syncTextKey(s.syncStatus) : null;

  return (
    <section class="view capture-view" data-testid="capture-view">
      <header class="capture-head">
        <div class="tabs" role="tablist">
          <button type="button" role="tab" class={cn("tab", !upload && "tab-current")} aria-selected={!upload}
            onClick={() => s.setView("live")}>
            {t("capture.header.tabLive")}
          </button>
          {!s.zonteAccount && (
            <button type="button" role="tab" class={cn("tab", upload && "tab-current")} aria-selected={upload}
              onClick={() => s.setView("upload")}>
              {t("capture.header.tabUpload")}
            </button>
          )}
        </div>
        {s.syncStatus === "off" && (
          <Button look="link" size="sm" class="warning-text" title={t("capture.footer.syncOffTitle")}
            aria-label={t("capture.footer.syncOffLabel")} onClick={s.openSettings}>
            {t("capture.footer.syncOff")}
          </Button>
        )}
        {syncKey && <span class="sync-text">{t(syncKey)}</span>}
        {s.startedAt !== null && s.transcriptPath !== null && (
          <Button look="link" size="sm" onClick={s.openFolder} data-testid="header-open-folder">
            {t("capture.footer.openFolder")}
          </Button>
        )}
        <div class="capture-head-end">
          {!s.inSession && !upload && (
            <>
              {/* Escape closes the popover from its summary button as well as from inside it. */}
              <div class="setup-anchor" data-setup-anchor
                onKeyDown={(e) => {
                  if (open && e.key === "Escape") {
                    e.preventDefault();
                    setOpen(false);
                  }
                }}>
                <button
                  ref={summaryRef}
                  type="button"
                  class="setup-summary"
                  aria-label={t("capture.setup.edit")}
                  aria-expanded={open}
                  title={setupTooltip(t, setupView, mic)}
                  onClick={() => setOpen((o) => !o)}
                  data-testid="setup-summary"
                >
                  <WhereIcon picked={picks.wherePicked} dual={s.dualMode} />
                  <span class="setup-langs" data-testid="setup-langs">{setupLanguageText(setupView)}</span>
                  {mic !== null && (
                    <>
                      <span aria-hidden="true">·</span>
                      <MicIcon />
                      <span class="setup-mic">{mic}</span>
                    </>
                  )}
                  <span aria-hidden="true" class="chevron">▾</span>
                </button>
                {open && <SetupPopover picks={picks} setPicks={setPicks} onClose={closePopover} anchor={summaryRef} />}
              </div>
              {!s.ready && (
                <Button look="outline" size="sm" onClick={s.openSettings}>
                  {t("capture.setup.settings")}
                </Button>
              )}
              {s.meetingOver && (
                <Button look="outline" size="sm" title={t("capture.setup.clearTitle")} onClick={s.onClearAll}>
                  {t("capture.setup.clear")}
                </Button>
              )}
              <Button
                look="go"
                disabled={!s.ready || s.starting}
                title={s.ready ? undefined : t(s.notReadyHintKey)}
                onClick={() => {
                  s.prefillFromCalendar();
                  setOpen(true);
                }}
                data-testid="header-start"
              >
                {t("capture.setup.start")}
              </Button>
            </>
          )}
        </div>
      </header>
      {/* The live area stays mounted behind the Upload tab: the meters and the notes keep their state. */}
      <div class="capture-live" hidden={upload}>
        <LiveStrip />
        {((s.inSession && !s.meetingOver) || s.images.entries.length > 0 || s.images.screenshot.notice !== null) && <ImagesStrip images={s.images} onBilling={s.buyPhotos} />}
        <div class={cn("capture-body", (s.isLiveOrFinalizing || s.captions.history.length > 0) && "with-captions")}>
          <NotesEditor />
          {(s.isLiveOrFinalizing || s.captions.history.length > 0) && <CaptionsView />}
        </div>
      </div>
      {upload && <UploadTab uploads={s.uploads} configured={s.uploadConfigured} openSettings={s.openSettings} />}
      <RecapDialog />
      {s.autoEndWarning && (
        <AutoEndDialog
          reason={s.autoEndWarning.reason}
          secondsRemaining={s.autoEndWarning.secondsRemaining}
          onContinue={s.continueEvent}
          onDismiss={s.dismissAutoEndWarning}
        />
      )}
    </section>
  );
}

function LiveStrip() {
  const { t } = useShell();
  const s = useCaptureSession();
  if (!s.inSession && !s.error && !s.warning) return null;
  const noCredits = s.error === ACCOUNT_STATUS_TEXTS[402];
  const legs = s.captions.sttDegradedLegs;
  return (
    <div class="live-strip" data-testid="live-strip">
      {s.inSession &&
        (s.dual ? (
          <div class="meters">
            <div class="meter-row">
              <span class="meter-label">{t("capture.setup.you")}</span>
              <LegStatusDot side="you" up={s.legStatus.you} degraded={legs.you || legs.unattributed} muted={s.micMuted} />
              <div class="meter"><div class="meter-bar" ref={s.meterRef} data-testid="meter-you" /></div>
            </div>
            <div class="meter-row">
              <span class="meter-label">{t("capture.setup.them")}</span>
              <LegStatusDot side="them" up={s.legStatus.them} degraded={legs.them || legs.unattributed} />
              <div class="meter"><div class="meter-bar" ref={s.themMeterRef} data-testid="meter-them" /></div>
            </div>
            <p class="muted headphones">
              {t("capture.live.headphonesLine1")}
              <br />
              {t("capture.live.headphonesLine2")}
            </p>
          </div>
        ) : (
          <div class="meters">
            <div class="meter-row">
              <span class="meter-label">{t("capture.live.inputLevel")}</span>
              <LegStatusDot side="you" up={s.legStatus.you} degraded={legs.you || legs.unattributed} muted={s.micMuted} />
              <div class="meter"><div class="meter-bar" ref={s.meterRef} data-testid="meter-you" /></div>
            </div>
          </div>
        ))}
      {s.inSession && s.accountBalance && <BalanceLine balance={s.accountBalance} />}
      {s.error && (
        <p class="error-text" role="alert" data-testid="capture-error">
          {noCredits ? t("capture.balance.startNoCredits") : s.error}
          {noCredits && (
            <>
              {" "}
              <a href="#" data-testid="capture-error-link" onClick={(e) => (e.preventDefault(), s.buyPhotos())}>
                {t("capture.balance.buyCredits")}
              </a>
            </>
          )}
        </p>
      )}
      {s.warning && (
        <p class="warning-text" data-testid="capture-warning">
          {s.warning}
        </p>
      )}
    </div>
  );
}
