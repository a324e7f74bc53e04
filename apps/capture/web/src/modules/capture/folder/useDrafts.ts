// The notes and details drafts: what was typed before a meeting comes back when the page loads,
// and the details are kept as a draft until a meeting has been live.
import { useCallback, useEffect, useRef } from "preact/hooks";
import type { MeetingDetails } from "../session/details";
import { readText } from "./folderWrites";
import { readNotesText } from "./meetingFiles";
import { newBlock, type NoteBlock } from "./notes";
import { DETAILS_DRAFT, detailsDraftText, NOTES_DRAFT, readDetailsDraft, writeDetailsDraft } from "./useNotesSave";

type Update<T> = (next: (current: T) => T) => void;

export interface Drafts {
  /** Lets the next meeting write its details draft afresh ("{}" once live). */
  rearmDetailsDraft(): void;
  /** Writes the details now when their half-second wait is running (at quit); settles when written. */
  flushDetailsDraft(): Promise<void>;
}

export function useDrafts(
  details: MeetingDetails,
  wasLive: boolean,
  setNotes: Update<NoteBlock[]>,
  setDetails: Update<MeetingDetails>,
): Drafts {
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
  // A quit writes the details as last rendered at once: its key may come before the effect that
  // starts the wait has even run.
  const detailsDraftCleared = useRef(false);
  const latest = useRef({ details, wasLive });
  latest.current = { details, wasLive };
  const lastWritten = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const writeDraft = useCallback((text: string) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    lastWritten.current = text;
    return writeDetailsDraft(text).catch((error) => {
      if (lastWritten.current === text) lastWritten.current = null;
      console.error("[draft-meta] write failed:", error);
    });
  }, []);
  useEffect(() => {
    if (wasLive) {
      if (detailsDraftCleared.current) return;
      detailsDraftCleared.current = true;
      lastWritten.current = null;
      writeDetailsDraft("{}").catch(() => undefined);
      return;
    }
    if (Object.values(details).every((v) => v.trim() === "")) return;
    const text = detailsDraftText(details);
    const pending = setTimeout(() => void writeDraft(text), 500);
    timer.current = pending;
    return () => {
      clearTimeout(pending);
      if (timer.current === pending) timer.current = null;
    };
  }, [details, wasLive, writeDraft]);

  const rearmDetailsDraft = useCallback(() => {
    detailsDraftCleared.current = false;
  }, []);
  const flushDetailsDraft = useCallback(() => {
    const { details: now, wasLive: live } = latest.current;
    if (live || Object.values(now).every((v) => v.trim() === "")) return Promise.resolve();
    const text = detailsDraftText(now);
    if (text === lastWritten.current) return Promise.resolve();
    return writeDraft(text);
  }, [writeDraft]);
  return { rearmDetailsDraft, flushDetailsDraft };
}
