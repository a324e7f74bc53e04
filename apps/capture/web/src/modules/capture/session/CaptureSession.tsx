// The Capture module's activity: mounted once by the shell for the page's life, it owns one
// meeting at a time (setup choices, times, latches, the engine, the captions state) and reports
// its busy state to the shell and the current meeting to the meeting bus.
import { createContext, type ComponentChildren } from "preact";
import type { RefObject } from "preact";
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useShell } from "../../../platform/shellServices";
import type { MessageKey } from "../../../platform/i18n/translator";
import { createLocalCaptionBus, type CaptionsState } from "../engines/captions";
import { openBillingPage, useAccountBalance, useSessionCaptionSource, type AccountBalance } from "../engines/hosted";
import {
  buildStartRequest,
  type CaptureEngine,
  type EngineState,
  type LegStatus,
  type UseCaptureEngine,
} from "../engines/engine";
import { openMeetingFolder } from "../folder/folders";
import { useAiStatus } from "../engines/aiStatus";
import { useCaptions } from "../engines/useCaptions";
import { useLevelMeters } from "../audio/LevelMeter";
import {
  micMutedMs,
  rollupRecord,
  deriveSession,
  freeFolderCopy,
  meetingFolderName,
  sessionNameOf,
  FINALIZING_WINDOW_MS,
  ROLLUP_DELAY_MS,
} from "./session";
import type { MeetingMetadata } from "../folder/meetingFiles";
import { newBlock, type NoteBlock } from "../folder/notes";
import type { MicDevice } from "./prefs";
import { usePrefs } from "./usePrefs";
import { useMicDevices } from "../audio/useMicDevices";
import type { ImagesValue } from "../images/useImages";
import { useMeetingImages } from "../images/useMeetingImages";
import { usePanelRequests } from "../panel/usePanelRequests";
import { useCalendarLink } from "./calendarLink";
import type { SyncStatus } from "../uploads/storageSync";
import type { UploadJobsValue } from "../uploads/useUploadJobs";
import { useMeetingUploads } from "../uploads/useMeetingUploads";
import { useMeetingFolderFiles } from "../folder/useMeetingFolderFiles";
import { useDrafts } from "../folder/useDrafts";
import { useMeetingRecordings } from "../recorder/useMeetingRecordings";
import { EMPTY_DETAILS, type MeetingDetails } from "./details";
import { useShellDiagnostics, useTraces, type TraceSink } from "./useTraces";
import { useSessionReports } from "./useSessionReports";

export type { MeetingDetails } from "./details";
export type { TraceSink } from "./useTraces";

export type CaptureTab = "live" | "upload";

export interface CaptureSessionValue {
  isLiveOrFinalizing: boolean;
  starting: boolean;
  inSession: boolean;
  meetingOver: boolean;
  draining: boolean;
  view: CaptureTab;
  setView(view: CaptureTab): void;
  stop(): void;
  captions: CaptionsState;
  state: EngineState;
  statusLabel: string | null;
  stopLabel: string | null;
  dualMode: boolean;
  setDualMode(dual: boolean): void;
  yourLang: string;
  setYourLang(code: string): void;
  theirLang: string;
  setTheirLang(code: string): void;
  translateTo: string | null;
  setTranslateTo(code: string | null): void;
  devices: MicDevice[];
  deviceId: string | undefined;
  setDeviceId(id: string): void;
  ready: boolean;
  notReadyHintKey: MessageKey;
  zonteAccount: boolean;
  openSettings(): void;
  onClearAll(): void;
  onStart(): void;
  dual: boolean;
  legStatus: LegStatus;
  micMuted: boolean;
  meterRef: RefObject<HTMLDivElement>;
  themMeterRef: RefObject<HTMLDivElement>;
  error: string | null;
  warning: string | null;
  /** The hosted account's balance while it belongs to the running hosted event. */
  accountBalance: AccountBalance | null;
  /** Opens the hosted account's billing page. */
  buyPhotos(): void;
  autoEndWarning: CaptureEngine["autoEndWarning"];
  continueEvent(): void;
  dismissAutoEndWarning(): void;
  details: MeetingDetails;
  patchDetails(patch: Partial<MeetingDetails>): void;
  startedAt: number | null;
  notes: NoteBlock[];
  setNotes(notes: NoteBlock[]): void;
  syncStatus: string;
  folderName: string | null;
  /** The transcript's path once its first line is on disk. */
  transcriptPath: string | null;
  /** The meeting's "notes.txt" once a write into its folder succeeded. */
  notesPath: string | null;
  flushNotes(): Promise<void>;
  amendMetadata(fields: Partial<MeetingMetadata>): Promise<void>;
  /** Fills an empty name and participants from the calendar event of the moment. */
  prefillFromCalendar(): void;
  durationSeconds: number;
  openFolder(): void;
  /** The meeting's images: the keeper, camera, screenshots, paste and the views' state. */
  images: ImagesValue;
  /** Recordings uploaded to the transcription gateway, and how to send one. */
  uploads: UploadJobsValue;
  /** The gateway's address and token are both set. */
  uploadConfigured: boolean;
  /** The "Meeting saved" dialog is up (captions ended, a folder known, not closed yet). */
  recapShown: boolean;
  closeRecap(): void;
}

export const CaptureSessionContext = createContext<CaptureSessionValue | null>(null);

export const USE_CAPTURE_SESSION_OUTSIDE =
  "useCaptureSession() called outside <CaptureSession>: the View is mounted by the shell inside Capture's Activity";

export function useCaptureSession(): CaptureSessionValue {
  const value = useContext(CaptureSessionContext);
  if (!value) throw new Error(USE_CAPTURE_SESSION_OUTSIDE);
  return value;
}

export interface CaptureSessionOptions {
  useEngine: UseCaptureEngine;
  onTrace?: TraceSink;
}

export function makeCaptureSession({ useEngine, onTrace }: CaptureSessionOptions) {
  return function CaptureSession({ children }: { children: ComponentChildren }) {
    const shell = useShell();
    const { t } = shell;
    const traces = useTraces(onTrace, () => engineRef.current.state === "disconnected");
    const { trace } = traces;
    const bus = useMemo(() => createLocalCaptionBus(), []);
    const engineDeps = useMemo(() => ({ bus, onTrace: trace, t }), [bus, trace, t]);
    const engine = useEngine(engineDeps);
    const engineRef = useRef(engine);
    engineRef.current = engine;
    const ai = useAiStatus();
    const [prefs, patchPrefs] = usePrefs();
    const { devices, deviceId, setDeviceId } = useMicDevices();

    // Meeting state.
    const [details, setDetails] = useState<MeetingDetails>(EMPTY_DETAILS);
    const detailsRef = useRef(details);
    detailsRef.current = details;
    const patchDetails = useCallback((patch: Partial<MeetingDetails>) => setDetails((d) => ({ ...d, ...patch })), []);
    const [startedAt, setStartedAt] = useState<number | null>(null);
    const [endedAt, setEndedAt] = useState<number | null>(null);
    const [fixedName, setFixedName] = useState<string | null>(null);
    const [folderCopy, setFolderCopy] = useState(1);
    const usedFolders = useRef(new Set<string>());
    const [leftIdle, setLeftIdle] = useState(false);
    const sessionName = startedAt === null || fixedName === null ? sessionNameOf(details.name) : fixedName;
    const [streamId, setStreamId] = useState<string | null>(null);
    const [streamEnded, setStreamEnded] = useState(false);
    const [sawLive, setSawLive] = useState(false);
    const [wasLive, setWasLive] = useState(false);
    const [rollupDone, setRollupDone] = useState(false);
    const [recapClosed, setRecapClosed] = useState(false);
    const [resetCount, setResetCount] = useState(0);
    const [assistEnabled, setAssistEnabled] = useState(false);
    const [view, setView] = useState<CaptureTab>("live");
    const [notes, setNotes] = useState<NoteBlock[]>([]);
    const [windowOver, setWindowOver] = useState(false);
    const overArmed = useRef(true);
    const autoStopped = useRef(false);
    const [syncStatus, setSyncStatus] = useState<SyncStatus>("idle");

    const streamEnabledNow = streamId !== null && !streamEnded;
    const source = useSessionCaptionSource(bus, streamEnabledNow, trace);
    const accountBalance = useAccountBalance();
    const translationsShown = prefs.translateTo !== null && prefs.dual;
    const captions = useCaptions(source, streamId !== null, resetCount, streamId, translationsShown);

    const d = deriveSession({
      engineState: engine.state,
      phase: captions.phase,
      sawLive,
      wasLive,
      startedAt,
      endedAt,
      streamId,
      streamEnded,
      rollupDone,
      syncStatus,
      recapClosed,
      sessionName,
      folderCopy,
      finalizingWindowOver: windowOver,
    });
    const statusLabel =
      d.statusLabel === null ? null : "key" in d.statusLabel ? t(d.statusLabel.key) : d.statusLabel.word;
    const stopLabel = d.stopLabel === null ? null : t(d.stopLabel);

    // The caption stream id follows the event id the engine reports, taken when it reports one: an
    // id the engine still holds from an earlier meeting never comes back after Clear.
    const streamIdRef = useRef(streamId);
    streamIdRef.current = streamId;
    useEffect(() => {
      const id = engine.eventId;
      if (id !== null && id !== streamIdRef.current) {
        setStreamId(id);
        setStreamEnded(false);
      }
    }, [engine.eventId]);
    useEffect(() => {
      if (engine.eventId !== null && engine.assistEnabled) setAssistEnabled(true);
    }, [engine.eventId, engine.assistEnabled]);
    useEffect(() => {
      if (engine.eventId !== null) return;
      if (engine.state === "connecting") {
        setStreamId(null);
        setAssistEnabled(false);
      } else if (engine.state === "disconnected" && streamIdRef.current !== null && !wasLive) {
        // A start that failed before live.
        setStreamEnded(true);
      }
    }, [engine.eventId, engine.state, wasLive]);
    useEffect(() => {
      if (captions.phase === "ended") setStreamEnded(true);
    }, [captions.phase]);

    useEffect(() => {
      if (engine.state !== "disconnected") setLeftIdle(true);
    }, [engine.state]);
    useEffect(() => {
      if (engine.state === "live") {
        setWasLive(true);
        setSawLive(true);
      }
    }, [engine.state]);

    const lastState = useRef<EngineState | null>(null);
    const { stopMeetingHeartbeat } = traces;
    useEffect(() => {
      if (lastState.current === engine.state) return;
      lastState.current = engine.state;
      trace("relay_state", { state: engine.state });
      if (engine.state === "disconnected") stopMeetingHeartbeat();
    }, [engine.state, trace]);

    // A hosted event that ends while the socket is away is stopped here, once per meeting.
    useEffect(() => {
      if (captions.phase !== "ended" || !sawLive || autoStopped.current) return;
      if (engine.state !== "reconnecting" && engine.state !== "interrupted") return;
      autoStopped.current = true;
      engine.stop();
    }, [captions.phase, sawLive, engine.state, engine]);

    const calendar = useCalendarLink(
      engine.state === "disconnected",
      () => detailsRef.current,
      patchDetails,
    );

    // Over: once per meeting.
    useEffect(() => {
      if (!d.meetingOver || !overArmed.current) return;
      overArmed.current = false;
      setEndedAt(Date.now());
      setDetails(EMPTY_DETAILS);
      calendar.clear();
    }, [d.meetingOver]);

    // The finalizing window: 60 s from the moment the meeting is over.
    useEffect(() => {
      setWindowOver(false);
      if (!d.meetingOver) return;
      const timer = setTimeout(() => setWindowOver(true), FINALIZING_WINDOW_MS);
      return () => clearTimeout(timer);
    }, [d.meetingOver]);

    // Rollup: at once when the captions ended, else 20 s after the meeting is over.
    const captionsRef = useRef(captions);
    captionsRef.current = captions;
    const writeRollup = useCallback(() => {
      trace("meeting_end", { ...rollupRecord(captionsRef.current, micMutedMs(engineRef.current.micMute, Date.now())) });
      setRollupDone(true);
    }, [trace]);
    const rollupEndedNow = d.meetingOver && !rollupDone && captions.phase === "ended";
    useEffect(() => {
      if (rollupEndedNow) writeRollup();
    }, [rollupEndedNow, writeRollup]);
    // The 20 s count runs from the moment the meeting is over: a caption phase that changes
    // meanwhile (a late "stream_ended") does not push it back.
    useEffect(() => {
      if (!d.meetingOver || rollupDone) return;
      const timer = setTimeout(writeRollup, ROLLUP_DELAY_MS);
      return () => clearTimeout(timer);
    }, [d.meetingOver, rollupDone, writeRollup]);

    // Status to the shell and the trace, the current meeting on the shell's bus.
    const stop = useCallback(() => engineRef.current.stop(), []);
    useSessionReports(
      shell,
      { d, statusLabel, stopLabel, stop, rollupDone, syncStatus, streamId, startedAt, assistEnabled },
      trace,
    );

    // What the page still holds is written before the quit (notes, drafts, "visual.txt", "meeting.json").
    const exitFlush = useRef<() => Promise<void>>(() => Promise.resolve());
    useShellDiagnostics(shell.onDiagnostic, traces, exitFlush);
    useEffect(() => {
      if (shell.appVersion !== undefined) trace("app_version", { appVersion: shell.appVersion });
    }, [shell.appVersion, trace]);

    // Meters: while the engine runs.
    const { meterRef, themMeterRef } = useLevelMeters(engine.state !== "disconnected", () => engineRef.current);

    // The meeting folder: images, transcript, "meeting.json" and the result files.
    const folderTarget = { seed: sessionName, startedAt, copy: folderCopy };
    const { images, resetDescribeLatch } = useMeetingImages({
      target: folderTarget,
      engineState: engine.state,
      captionsPhase: captions.phase,
      history: captions.history,
      startedAt,
      sawLive,
      aiReady: ai.ready,
      yourLang: prefs.yourLang,
      name: details.name,
      topic: details.topic,
      gateway: `${shell.settings.serverUrl}\n${shell.settings.token}`,
      trace,
    });
    const { transcriptPath, amendMetadata, flushMetadata, notesSave } = useMeetingFolderFiles({
      target: folderTarget,
      folderName: d.folderName,
      captions,
      engineState: engine.state,
      startedAt,
      wasLive,
      leftIdle,
      streamId,
      streamEnded,
      meetingOver: d.meetingOver,
      details,
      dual: prefs.dual,
      yourLang: prefs.yourLang,
      theirLang: prefs.theirLang,
      micDevice: devices.find((m) => m.deviceId === deviceId)?.label,
      appVersion: shell.appVersion,
      calendarEvent: calendar.calendarEvent,
      visuals: images.entries,
      notes,
      micMutedMsAt: (now) => micMutedMs(engineRef.current.micMute, now),
      trace,
    });
    const uploads = useMeetingUploads({
      folderName: d.folderName,
      meetingOver: d.meetingOver,
      summaries: captions.summaries.length,
      flushNotes: notesSave.flush,
      settleImages: images.settle,
      amendMetadata,
      setSyncStatus,
      meeting: shell.meeting,
      serverUrl: shell.settings.serverUrl,
      token: shell.settings.token,
      trace,
    });
    useMeetingRecordings(
      engine.audioNode,
      engine.themNode,
      folderTarget,
      startedAt !== null && engine.state !== "disconnected",
      trace,
    );
    const { rearmDetailsDraft, flushDetailsDraft } = useDrafts(details, wasLive, setNotes, setDetails);
    // Everything still waiting for its half-second goes to disk before the quit.
    exitFlush.current = () =>
      Promise.all([notesSave.flush(), flushMetadata(), flushDetailsDraft(), images.flush()]).then(() => undefined);

    const { startMeetingTrace } = traces;
    const onStart = useCallback(() => {
      if (ai.account) resetDescribeLatch();
      overArmed.current = true;
      autoStopped.current = false;
      setWasLive(false);
      setSawLive(false);
      setRollupDone(false);
      const now = Date.now();
      const name = sessionNameOf(details.name);
      const copy = freeFolderCopy(usedFolders.current, name, new Date(now));
      const folder = meetingFolderName(name, new Date(now), copy);
      usedFolders.current.add(folder);
      startMeetingTrace(folder);
      setFolderCopy(copy);
      setLeftIdle(false);
      rearmDetailsDraft();
      setStartedAt(now);
      setFixedName(name);
      setEndedAt(null);
      setRecapClosed(false);
      calendar.linkAtStart();
      trace("session", {
        eventName: name,
        dualMode: prefs.dual,
        translateTo: ai.account ? null : prefs.translateTo,
        yourLang: prefs.yourLang,
        theirLang: prefs.theirLang,
        appVersion: shell.appVersion ?? "unknown",
      });
      engineRef.current.start(
        buildStartRequest({
          baseUrl: shell.settings.serverUrl,
          token: shell.settings.token,
          sessionName: name,
          yourLang: prefs.yourLang,
          theirLang: prefs.theirLang,
          online: prefs.dual,
          translateTo: prefs.translateTo,
          deviceId,
        }),
      );
    }, [details.name, prefs, ai.account, deviceId, shell.appVersion, shell.settings, trace]);

    const onClearAll = useCallback(() => {
      rearmDetailsDraft();
      setDetails(EMPTY_DETAILS);
      setSawLive(false);
      setWasLive(false);
      autoStopped.current = false;
      setResetCount((n) => n + 1);
      setStartedAt(null);
      setEndedAt(null);
      setFixedName(null);
      setRecapClosed(false);
      setNotes([]);
      setStreamId(null);
      setAssistEnabled(false);
    }, []);

    const navigate = shell.navigate;
    // The Live tab too: the route alone does not change it while the Capture view already shows.
    const showCapture = useCallback(() => {
      setView("live");
      navigate({ module: "capture", params: { view: "live" } });
    }, [navigate]);
    usePanelRequests(
      {
        state: engine.state,
        hasBeenLive: sawLive,
        captionsPhase: captions.phase,
        legStatus: engine.legStatus,
        degradedLegs: captions.sttDegradedLegs,
        micMuted: engine.micMute.muted,
        dual: engine.themNode !== null,
        startedAt,
        typedName: details.name,
        sessionName,
        eventId: streamId,
        source: captions.source,
        history: captions.history,
        notes,
        assistEnabled,
      },
      images,
      {
        showCapture,
        stop,
        addNote: (text) => setNotes((cur) => [...cur, newBlock(Date.now(), text)]),
        trace,
      },
    );

    const value: CaptureSessionValue = {
      isLiveOrFinalizing: d.isLiveOrFinalizing,
      starting: d.starting,
      inSession: d.inSession,
      meetingOver: d.meetingOver,
      draining: d.draining,
      view,
      setView,
      stop,
      captions,
      state: engine.state,
      statusLabel,
      stopLabel,
      dualMode: prefs.dual,
      setDualMode: (dual) => patchPrefs({ dual }),
      yourLang: prefs.yourLang,
      setYourLang: (yourLang) => patchPrefs({ yourLang }),
      theirLang: prefs.theirLang,
      setTheirLang: (theirLang) => patchPrefs({ theirLang }),
      translateTo: prefs.translateTo,
      setTranslateTo: (translateTo) => patchPrefs({ translateTo }),
      devices,
      deviceId,
      setDeviceId,
      ready: ai.ready,
      notReadyHintKey: ai.notReadyHintKey,
      zonteAccount: ai.account,
      openSettings: shell.openSettings,
      onClearAll,
      onStart,
      dual: engine.themNode !== null,
      legStatus: engine.legStatus,
      micMuted: engine.micMute.muted,
      meterRef,
      themMeterRef,
      error: engine.error,
      warning: engine.warning,
      accountBalance,
      buyPhotos: () => void openBillingPage(),
      autoEndWarning: engine.autoEndWarning,
      continueEvent: () => engineRef.current.continueEvent(),
      dismissAutoEndWarning: () => engineRef.current.dismissAutoEndWarning(),
      details,
      patchDetails,
      startedAt,
      notes,
      setNotes,
      syncStatus,
      folderName: d.folderName,
      transcriptPath,
      notesPath: notesSave.savedPath,
      flushNotes: notesSave.flush,
      amendMetadata,
      prefillFromCalendar: calendar.prefillFromCalendar,
      durationSeconds: d.durationSeconds,
      openFolder: () => {
        if (d.folderName !== null) void openMeetingFolder(d.folderName);
      },
      images,
      uploads,
      uploadConfigured: shell.settings.serverUrl !== "" && shell.settings.token !== "",
      recapShown: d.recapShown,
      closeRecap: () => setRecapClosed(true),
    };
    return <CaptureSessionContext.Provider value={value}>{children}</CaptureSessionContext.Provider>;
  };
}
