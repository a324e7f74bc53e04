// Finished meeting folders going to storage, and recordings sent for transcription (a finished
// one goes to storage at once).
import { useEffect, useRef } from "preact/hooks";
import type { MeetingBus } from "../../../platform/meetingBus";
import type { MeetingMetadata } from "../folder/meetingFiles";
import { metadataVisual, type VisualEntry } from "../images/visual";
import { prepareFolder, useStorageSync, type SyncStatus } from "./storageSync";
import { useUploadJobs, type UploadJobsValue } from "./useUploadJobs";

export interface MeetingUploadsInputs {
  folderName: string | null;
  meetingOver: boolean;
  summaries: number;
  flushNotes(): Promise<unknown>;
  settleImages(): Promise<readonly VisualEntry[]>;
  amendMetadata(fields: Partial<MeetingMetadata>, folderName?: string): Promise<void>;
  setSyncStatus(status: SyncStatus): void;
  meeting: MeetingBus;
  serverUrl: string;
  token: string;
  trace: (type: string, data: Record<string, unknown>) => void;
}

export function useMeetingUploads(inputs: MeetingUploadsInputs): UploadJobsValue {
  const { meeting, trace } = inputs;
  // Finished folders go to storage once the notes are written and "meeting.json" lists the
  // images with their settled descriptions.
  const flushNotesRef = useRef(inputs.flushNotes);
  flushNotesRef.current = inputs.flushNotes;
  const amendRef = useRef(inputs.amendMetadata);
  amendRef.current = inputs.amendMetadata;
  const settleImagesRef = useRef(inputs.settleImages);
  settleImagesRef.current = inputs.settleImages;
  const storageSync = useStorageSync(
    inputs.folderName,
    inputs.meetingOver,
    inputs.summaries,
    trace,
    (folder) =>
      prepareFolder({
        flushNotes: () => flushNotesRef.current(),
        settleImages: () => settleImagesRef.current(),
        amendImages: (settled) => amendRef.current({ visuals: settled.map(metadataVisual) }, folder),
      }),
    inputs.setSyncStatus,
  );

  // Other modules hand a finished folder to storage through the meeting bus.
  const syncFolderNow = storageSync.syncFolderNow;
  useEffect(() => meeting.registerSyncer((folder) => void syncFolderNow(folder)), [meeting, syncFolderNow]);

  return useUploadJobs(inputs.serverUrl, inputs.token, { onImportComplete: storageSync.syncFolderNow, trace });
}
