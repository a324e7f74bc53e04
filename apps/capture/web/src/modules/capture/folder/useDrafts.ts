// The notes and details drafts: what was typed before a meeting comes back when the page loads,
// and the details are kept as a draft until a meeting has been live.
import { useCallback, useEffect, useRef } from "preact/hooks";
import type { MeetingDetails } from "../session/details";
import { readText } from "./folderWrites";
import { readNotesText } from "./meetingFiles";
import { newBlock, type NoteBlock } from "./notes";
import { DETAILS_DRAFT, detailsDraftText, NOTES_DRAFT, readDetailsDraft, writeDetailsDraft } from "./useNotesSave";

type Update<T> = (next: (current: T) => T) => void;

/** Gives the function that lets the next meeting write its details draft afresh ("{}" once live). */
export function useDrafts(
  details: MeetingDetails,
  wasLive: boolean,
  setNotes: Update<NoteBlock[]>,
  setDetails: Update<MeetingDetails>,
): () => void {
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
        if (live && draft) setDetails((cur) => (Object.values(cur).every((v) => v.trim() === "") ? draft : cur));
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

  return useCallback(() => {
    detailsDraftCleared.current = false;
  }, []);
}
