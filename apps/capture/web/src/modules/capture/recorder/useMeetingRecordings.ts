// Each side's sound into its MP3 file while the meeting runs: "audio_you.mp3" and
// "audio_them.mp3" when the call's sound is a side of its own, else "audio_source.mp3".
import type { FolderTarget, SaveTrace } from "../folder/useMeetingSaves";
import { useAudioRecord, type RecorderTap } from "./useAudioRecord";

export function useMeetingRecordings(
  audioNode: RecorderTap | null,
  themNode: RecorderTap | null,
  target: FolderTarget,
  recording: boolean,
  trace: SaveTrace,
): void {
  const twoSides = themNode !== null;
  useAudioRecord(audioNode, target, recording, twoSides ? "audio_you.mp3" : "audio_source.mp3", trace);
  useAudioRecord(themNode, target, recording && twoSides, "audio_them.mp3", trace);
}
