// The meeting folder's own files while a meeting runs and after it: the transcript,
// "meeting.json", translations and summaries, the hosted account's file and the notes.
import { useMemo, useRef } from "preact/hooks";
import type { CaptionsState } from "../engines/captions";
import type { EngineState } from "../engines/engine";
import type { VisualEntry } from "../images/visual";
import { metadataVisual } from "../images/visual";
import type { MeetingDetails } from "../session/details";
import { mutedSeconds } from "../session/session";
import { transcriptHeader, type MeetingMetadata } from "./meetingFiles";
import type { NoteBlock } from "./notes";
import { useAccountFile } from "./useAccountFile";
import { useMeetingMetadataSave, useTranscriptSave, type FolderTarget, type SaveTrace } from "./useMeetingSaves";
import { useNotesSave } from "./useNotesSave";
import { useSummarySave, useTranslationSave } from "./useResultSaves";

export interface MeetingFolderInputs {
  target: FolderTarget;
  folderName: string | null;
  captions: CaptionsState;
  engineState: EngineState;
  startedAt: number | null;
  wasLive: boolean;
  /** The engine has left "disconnected" since this Start. */
  leftIdle: boolean;
  streamId: string | null;
  streamEnded: boolean;
  meetingOver: boolean;
  details: MeetingDetails;
  dual: boolean;
  yourLang: string;
  theirLang: string;
  micDevice: string | undefined;
  appVersion: string | undefined;
  calendarEvent: unknown;
  visuals: readonly VisualEntry[];
  notes: NoteBlock[];
  /** The microphone's muted time up to `now`, in milliseconds. */
  micMutedMsAt(now: number): number;
  trace: SaveTrace;
}

export interface MeetingFolderFiles {
  /** The transcript's path once its first line is on disk. */
  transcriptPath: string | null;
  amendMetadata(fields: Partial<MeetingMetadata>, folderName?: string): Promise<void>;
  flushMetadata(): Promise<void>;
  notesSave: ReturnType<typeof useNotesSave>;
}

export function useMeetingFolderFiles(inputs: MeetingFolderInputs): MeetingFolderFiles {
  const { target, captions, engineState, startedAt, wasLive, streamId, details, trace } = inputs;
  const detailsRef = useRef(details);
  detailsRef.current = details;
  const transcriptActive =
    startedAt !== null && (engineState === "live" || (wasLive && streamId !== null && !inputs.streamEnded));
  const transcriptPath = useTranscriptSave(
    captions,
    target,
    transcriptActive,
    () => transcriptHeader(detailsRef.current),
    trace,
  );
  const metadataActive =
    startedAt !== null && !(inputs.leftIdle && engineState === "disconnected") && captions.phase !== "ended";
  const metadataVisuals = useMemo(() => inputs.visuals.map(metadataVisual), [inputs.visuals]);
  const metadata: MeetingMetadata = {
    name: details.name,
    participants: details.participants,
    topic: details.topic,
    references: details.references,
    startedAt: startedAt === null ? undefined : new Date(startedAt).toISOString(),
    dual: inputs.dual,
    yourLang: inputs.yourLang,
    theirLang: inputs.dual ? inputs.theirLang : undefined,
    eventId: streamId ?? undefined,
    micDevice: inputs.micDevice,
    appVersion: inputs.appVersion,
    visuals: metadataVisuals,
    calendarEvent: inputs.calendarEvent ?? undefined,
    recordedBy: "zonte-open",
  };
  const { amend: amendMetadata, flush: flushMetadata } = useMeetingMetadataSave(
    metadata,
    target,
    metadataActive,
    () => {
      const now = Date.now();
      return {
        endedAt: new Date(now).toISOString(),
        durationSeconds: startedAt === null ? 0 : Math.round((now - startedAt) / 1000),
        micMutedSeconds: mutedSeconds(inputs.micMutedMsAt(now)),
      };
    },
    trace,
  );

  // Translations and summaries land in the folder while the meeting's event id is known, so a
  // summary that arrives after the end still finds its folder.
  const resultsActive = startedAt !== null && streamId !== null;
  useTranslationSave(captions, target, resultsActive, trace);
  useSummarySave(captions.summaries, target, resultsActive, trace);
  const historyRef = useRef(captions.history);
  historyRef.current = captions.history;
  useAccountFile(
    inputs.folderName,
    streamId,
    captions.phase === "ended",
    inputs.meetingOver,
    () => historyRef.current.flatMap((l) => (l.kind === "source" ? [l.text] : [])),
    trace,
  );
  const notesSave = useNotesSave(inputs.notes, target, metadataActive, wasLive, trace);
  return { transcriptPath, amendMetadata, flushMetadata, notesSave };
}
