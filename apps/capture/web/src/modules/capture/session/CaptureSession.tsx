// The Capture module's activity: mounted once by the shell for the page's life, it owns one
// meeting at a time (setup choices, times, latches, the engine, the captions state) and reports
// its busy state to the shell and the current meeting to the meeting bus.
import { createContext, type ComponentChildren } from "preact";
import type { RefObject } from "preact";
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { listenWhileMounted } from "../../../platform/bridge";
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
  mutedSeconds,
  rollupRecord,
  deriveSession,
  freeFolderCopy,
  meetingFolderName,
  sessionNameOf,
  FINALIZING_WINDOW_MS,
  ROLLUP_DELAY_MS,
} from "./session";
import { transcriptHeader, type MeetingMetadata } from "../folder/meetingFiles";
import { useMeetingMetadataSave, useTranscriptSave } from "../folder/useMeetingSaves";
import { DETAILS_DRAFT, detailsDraftText, NOTES_DRAFT, readDetailsDraft, useNotesSave, writeDetailsDraft } from "../folder/useNotesSave";
import { readText } from "../folder/folderWrites";
import { readNotesText } from "../folder/meetingFiles";
import { useSummarySave, useTranslationSave } from "../folder/useResultSaves";
import { useAudioRecord } from "../recorder/useAudioRecord";
import { useAccountFile } from "../folder/useAccountFile";
import { appTraceName, isGeneralTrace, openTrace, type TraceFile } from "./traceLog";
import { newBlock, type NoteBlock } from "../folder/notes";
import { prefEntries, readPrefs, type CapturePrefs, type MicDevice } from "./prefs";
import { useMicDevices } from "../audio/useMicDevices";
import { makeDirectDescriber, type DescribeImage } from "../images/describe";
import { makeHostedDescriber, type DescribeLatch } from "../images/hostedDescribe";
import { accountStream } from "../engines/hosted";
import { useImages, type ImagesValue } from "../images/useImages";
import { describeLang, describeLangName, metadataVisual, transcriptTail } from "../images/visual";
import { panelVisual, usePanelBridge } from "../panel/usePanelBridge";
import { useCalendarLink } from "./calendarLink";
import { prepareFolder, useStorageSync, type SyncStatus } from "../uploads/storageSync";
import { useUploadJobs, type UploadJobsValue } from "../uploads/useUploadJobs";

export type TraceSink = (type: string, data: Record<string, unknown>) => void;

export interface MeetingDetails {
  name: string;
  participants: string;
  topic: string;
  references: string;
}

const EMPTY_DETAILS: MeetingDetails = { name: "", participants: "", topic: "", references: "" };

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

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** A "meeting:system_status" payload as a trace record: JSON text is parsed when it parses. */
export function systemAudioRecord(payload: unknown): Record<string, unknown> {
  let value = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      value = payload;
    }
  }
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : { payload: value };
}

export interface CaptureSessionOptions {
  useEngine: UseCaptureEngine;
  onTrace?: TraceSink;
}

export function makeCaptureSession({ useEngine, onTrace }: CaptureSessionOptions) {
  return function CaptureSession({ children }: { children: ComponentChildren }) {
    const shell = useShell();
    const { t } = shell;
    // The application trace for the page's life, one meeting trace from each Start to the next.
    const appTrace = useRef<TraceFile | null>(null);
    const meetingTrace = useRef<TraceFile | null>(null);
    if (appTrace.current === null) {
      appTrace.current = openTrace(appTraceName(new Date()));
      appTrace.current.stopHeartbeat();
    }
    // Closed at quit and when the page goes away; a quit that fails opens them again (appending).
    const closeTraces = useCallback(() => {
      const closing = [meetingTrace.current?.close(), appTrace.current?.close()];
      meetingTrace.current = null;
      appTrace.current = null;
      return Promise.all(closing).then(() => undefined);
    }, []);
    const meetingTraceName = useRef<string | null>(null);
    const reopenTraces = useCallback(() => {
      if (appTrace.current === null) {
        appTrace.current = openTrace(appTraceName(new Date()));
        appTrace.current.stopHeartbeat();
      }
      if (meetingTrace.current === null && meetingTraceName.current !== null) {
        meetingTrace.current = openTrace(meetingTraceName.current);
        if (engineRef.current.state === "disconnected") meetingTrace.current.stopHeartbeat();
      }
    }, []);
    useEffect(() => () => void closeTraces(), [closeTraces]);
    /** Writes one line; settles once it (and every line before it) is written or dropped. */
    const writeTrace = useCallback((type: string, data: Record<string, unknown>): Promise<void> => {
      let written: Promise<void> | undefined;
      try {
        if (type === "app_version") written = appTrace.current?.log(type, data);
        else if (isGeneralTrace(type)) written = (meetingTrace.current ?? appTrace.current)?.log(type, data);
        else written = meetingTrace.current?.log(type, data);
      } catch {
        /* a reporting failure never disturbs the reporter */
      }
      onTrace?.(type, data);
      return written ?? Promise.resolve();
    }, []);
    const trace = useCallback<TraceSink>((type, data) => void writeTrace(type, data), [writeTrace]);
    const bus = useMemo(() => createLocalCaptionBus(), []);
    const engineDeps = useMemo(() => ({ bus, onTrace: trace, t }), [bus, trace, t]);
    const engine = useEngine(engineDeps);
    const engineRef = useRef(engine);
    engineRef.current = engine;
    const ai = useAiStatus();

    // Preferences: read once, written on every change.
    const [prefs, setPrefs] = useState<CapturePrefs>(() => readPrefs((k) => storage()?.getItem(k) ?? null));
    const patchPrefs = useCallback((patch: Partial<CapturePrefs>) => {
      setPrefs((p) => {
        const next = { ...p, ...patch };
        const s = storage();
        try {
          for (const [k, v] of prefEntries(next)) s?.setItem(k, v);
        } catch {
          /* kept for this page only */
        }
        return next;
      });
    }, []);

    const { devices, deviceId, setDeviceId } = useMicDevices();

    // Hosted descriptions refused for the account (401, 403, 503) stay off until its next meeting.
    const describeLatch = useRef<DescribeLatch>({ status: null });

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
    useEffect(() => {
      if (lastState.current === engine.state) return;
      lastState.current = engine.state;
      trace("relay_state", { state: engine.state });
      if (engine.state === "disconnected") meetingTrace.current?.stopHeartbeat();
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

    // Status to the shell, and the same facts to the trace.
    const stop = useCallback(() => engineRef.current.stop(), []);
    useEffect(() => {
      shell.reportStatus({
        busy: d.busy,
        label: statusLabel ?? undefined,
        pending: d.starting,
        gatewayLocked: d.streamEnabled,
        stop,
        stopLabel: stopLabel ?? undefined,
      });
    }, [d.busy, statusLabel, d.starting, d.streamEnabled, stopLabel, shell.reportStatus, stop]);
    useEffect(() => {
      trace("status", {
        busy: d.busy,
        label: statusLabel,
        gatewayLocked: d.streamEnabled,
        draining: d.draining,
        rollupDone,
        syncStatus,
      });
    }, [d.busy, statusLabel, d.streamEnabled, d.draining, rollupDone, syncStatus, trace]);

    // The current meeting on the shell's bus.
    useEffect(() => {
      if (d.streamEnabled && streamId !== null && d.folderName !== null && startedAt !== null) {
        shell.meeting.setCurrent({
          eventId: streamId,
          folderName: d.folderName,
          startedAt: new Date(startedAt).toISOString(),
          assistEnabled,
        });
      } else shell.meeting.setCurrent(undefined);
    }, [d.streamEnabled, streamId, d.folderName, startedAt, assistEnabled, shell.meeting]);

    // The computer's sound reports its status while a meeting folder exists.
    const hasFolder = d.folderName !== null && startedAt !== null;
    useEffect(() => {
      if (!hasFolder) return;
      return listenWhileMounted("meeting:system_status", (e) => trace("system_audio", systemAudioRecord(e.payload)));
    }, [hasFolder, trace]);

    // Shell diagnostics go to the trace. The shell waits (briefly) for what its handlers return
    // before it quits: the quit's line, and what the page still holds, are written by then.
    const exitFlush = useRef<() => Promise<void>>(() => Promise.resolve());
    useEffect(
      () =>
        shell.onDiagnostic((r) => {
          if (r.type === "quit_app_failed") reopenTraces();
          const line = writeTrace("shell_" + r.type, r.data ?? {});
          if (r.type === "quit_app") return Promise.all([line, exitFlush.current()]).then(closeTraces);
          return line;
        }),
      [shell.onDiagnostic, writeTrace],
    );
    useEffect(() => {
      if (shell.appVersion !== undefined) trace("app_version", { appVersion: shell.appVersion });
    }, [shell.appVersion, trace]);

    // Meters: while the engine runs.
    const { meterRef, themMeterRef } = useLevelMeters(engine.state !== "disconnected", () => engineRef.current);

    // The meeting folder: images, transcript, "meeting.json" and the result files.
    const folderTarget = { seed: sessionName, startedAt, copy: folderCopy };
    // Images: described while the AI is ready, by the hosted account when the meeting runs on one.
    const describeContext = useRef({ lang: "", langName: "", name: "", topic: "", transcriptTail: [] as string[] });
    describeContext.current = {
      lang: describeLang(prefs.yourLang),
      langName: describeLangName(prefs.yourLang),
      name: details.name.trim(),
      topic: details.topic.trim(),
      transcriptTail: transcriptTail(captions.history),
    };
    const describeImage = useMemo<DescribeImage | null>(() => {
      if (!ai.ready) return null;
      const direct = makeDirectDescriber(() => describeContext.current, trace);
      const hosted = makeHostedDescriber(describeLatch.current, () => describeContext.current, trace);
      return (image) => (accountStream.get().mode === "account" ? hosted : direct)(image);
    }, [ai.ready, trace]);
    // A new gateway address or token may mend what made the hosted account refuse descriptions.
    const gateway = `${shell.settings.serverUrl}\n${shell.settings.token}`;
    const lastGateway = useRef(gateway);
    useEffect(() => {
      if (lastGateway.current === gateway) return;
      lastGateway.current = gateway;
      const wasSet = describeLatch.current.status !== null;
      describeLatch.current.status = null;
      if (wasSet && accountStream.get().mode === "account") trace("vision_latch_reset", {});
    }, [gateway, trace]);
    const imagesLive = engine.state !== "disconnected" && captions.phase !== "ended";
    const images = useImages({
      target: folderTarget,
      live: imagesLive && startedAt !== null,
      enabled: imagesLive && sawLive,
      describeImage,
      trace,
    });
    const transcriptActive =
      startedAt !== null && (engine.state === "live" || (wasLive && streamId !== null && !streamEnded));
    const transcriptPath = useTranscriptSave(
      captions,
      folderTarget,
      transcriptActive,
      () => transcriptHeader(detailsRef.current),
      trace,
    );
    const metadataActive =
      startedAt !== null && !(leftIdle && engine.state === "disconnected") && captions.phase !== "ended";
    const metadataVisuals = useMemo(() => images.entries.map(metadataVisual), [images.entries]);
    const metadata: MeetingMetadata = {
      name: details.name,
      participants: details.participants,
      topic: details.topic,
      references: details.references,
      startedAt: startedAt === null ? undefined : new Date(startedAt).toISOString(),
      dual: prefs.dual,
      yourLang: prefs.yourLang,
      theirLang: prefs.dual ? prefs.theirLang : undefined,
      eventId: streamId ?? undefined,
      micDevice: devices.find((m) => m.deviceId === deviceId)?.label,
      appVersion: shell.appVersion,
      visuals: metadataVisuals,
      calendarEvent: calendar.calendarEvent ?? undefined,
      recordedBy: "zonte-open",
    };
    const { amend: amendMetadata, flush: flushMetadata } = useMeetingMetadataSave(
      metadata,
      folderTarget,
      metadataActive,
      () => {
        const now = Date.now();
        return {
          endedAt: new Date(now).toISOString(),
          durationSeconds: startedAt === null ? 0 : Math.round((now - startedAt) / 1000),
          micMutedSeconds: mutedSeconds(micMutedMs(engineRef.current.micMute, now)),
        };
      },
      trace,
    );

    // Translations and summaries land in the folder while the meeting's event id is known, so a
    // summary that arrives after the end still finds its folder.
    const resultsActive = startedAt !== null && streamId !== null;
    useTranslationSave(captions, folderTarget, resultsActive, trace);
    useSummarySave(captions.summaries, folderTarget, resultsActive, trace);
    const historyRef = useRef(captions.history);
    historyRef.current = captions.history;
    useAccountFile(
      d.folderName,
      streamId,
      captions.phase === "ended",
      d.meetingOver,
      () => historyRef.current.flatMap((l) => (l.kind === "source" ? [l.text] : [])),
      trace,
    );
    const notesSave = useNotesSave(notes, folderTarget, metadataActive, wasLive, trace);
    const flushNotesRef = useRef(notesSave.flush);
    flushNotesRef.current = notesSave.flush;
    exitFlush.current = () => Promise.all([notesSave.flush(), flushMetadata()]).then(() => undefined);
    // Finished folders go to storage once the notes are written and "meeting.json" lists the
    // images with their settled descriptions.
    const amendRef = useRef(amendMetadata);
    amendRef.current = amendMetadata;
    const settleImagesRef = useRef(images.settle);
    settleImagesRef.current = images.settle;
    const storageSync = useStorageSync(
      d.folderName,
      d.meetingOver,
      captions.summaries.length,
      trace,
      (folder) =>
        prepareFolder({
          flushNotes: () => flushNotesRef.current(),
          settleImages: () => settleImagesRef.current(),
          amendImages: (settled) => amendRef.current({ visuals: settled.map(metadataVisual) }, folder),
        }),
      setSyncStatus,
    );

    // Other modules hand a finished folder to storage through the meeting bus.
    const syncFolderNow = storageSync.syncFolderNow;
    useEffect(() => shell.meeting.registerSyncer((folder) => void syncFolderNow(folder)), [shell.meeting, syncFolderNow]);

    // Recordings sent for transcription; a finished one goes to storage at once.
    const uploads = useUploadJobs(shell.settings.serverUrl, shell.settings.token, {
      onImportComplete: storageSync.syncFolderNow,
      trace,
    });

    // Each side's sound into its MP3 file while the meeting runs: "audio_you.mp3" and
    // "audio_them.mp3" when the call's sound is a side of its own, else "audio_source.mp3".
    const recording = startedAt !== null && engine.state !== "disconnected";
    const twoSides = engine.themNode !== null;
    useAudioRecord(engine.audioNode, folderTarget, recording, twoSides ? "audio_you.mp3" : "audio_source.mp3", trace);
    useAudioRecord(engine.themNode, folderTarget, recording && twoSides, "audio_them.mp3", trace);

    // The drafts come back when the page loads, unless something was typed meanwhile.
    useEffect(() => {
      let live = true;
      readText(NOTES_DRAFT).then(
        (text) => {
          const blocks = readNotesText(text, new Date()).map((b) => newBlock(b.at, b.text));
          if (live && blocks.length > 0) setNotes((cur) => (cur.length === 0 ? blocks : cur));
        },
        () => undefined,
      );
      readText(DETAILS_DRAFT).then(
        (text) => {
          const draft = readDetailsDraft(text);
          if (live && draft)
            setDetails((cur) => (Object.values(cur).every((v) => v.trim() === "") ? draft : cur));
        },
        () => undefined,
      );
      return () => {
        live = false;
      };
    }, []);

    // The details draft: "{}" once a meeting has been live, else the details 500 ms after typing.
    const detailsDraftCleared = useRef(false);
    useEffect(() => {
      if (wasLive) {
        if (detailsDraftCleared.current) return;
        detailsDraftCleared.current = true;
        writeDetailsDraft("{}").catch(() => undefined);
        return;
      }
      if (Object.values(details).every((v) => v.trim() === "")) return;
      const text = detailsDraftText(details);
      const timer = setTimeout(() => {
        writeDetailsDraft(text).catch((error) => console.error("[draft-meta] write failed:", error));
      }, 500);
      return () => clearTimeout(timer);
    }, [details, wasLive]);

    const onStart = useCallback(() => {
      if (ai.account) describeLatch.current.status = null;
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
      void meetingTrace.current?.close();
      meetingTrace.current = openTrace(folder);
      meetingTraceName.current = folder;
      setFolderCopy(copy);
      setLeftIdle(false);
      detailsDraftCleared.current = false;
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
      detailsDraftCleared.current = false;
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

    // The camera, the screenshot notices and the list of all images are shown by the Capture
    // view; asked for from the side panel (or the hotkey) while the main window shows another
    // view, the main window switches to it so that the user sees them.
    const navigate = shell.navigate;
    const showCapture = useCallback(() => navigate({ module: "capture", params: { view: "live" } }), [navigate]);
    const screenshotNotice = images.screenshot.notice;
    useEffect(() => {
      if (screenshotNotice !== null) showCapture();
    }, [screenshotNotice, showCapture]);
    // The side panel mirrors the meeting and hands its requests and images to the meeting's images.
    const panelVisuals = useMemo(() => images.entries.map(panelVisual), [images.entries]);
    usePanelBridge(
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
        visuals: panelVisuals,
        assistEnabled,
        imageCount: images.entries.length,
      },
      {
        stop,
        note: (text) => setNotes((cur) => [...cur, newBlock(Date.now(), text)]),
        camera: () => {
          if (images.enabled) showCapture();
          images.camera.open();
        },
        screenshot: () => void images.screenshot.take("panel"),
        openImages: () => {
          showCapture();
          images.setAllOpen(true);
        },
        addImage: (bytes, mime, source) => images.addImage({ bytes, mime, source }) !== false,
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
