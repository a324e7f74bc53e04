// The meeting's calendar event: prefilling the meeting's name and participants before Start, and
// the event linked at Start, which "meeting.json" records.
import { useCallback, useRef, useState } from "preact/hooks";
import { invoke } from "../../../platform/bridge";

export interface LinkedEvent {
  id?: string;
  title?: string;
  attendees?: { name?: string; email: string }[];
  [key: string]: unknown;
}

export interface PrefillFields {
  name: string;
  participants: string;
}

export interface PrefillMemory {
  eventId: string | null;
  name: string | null;
  participants: string | null;
}

export const NO_PREFILL: PrefillMemory = { eventId: null, name: null, participants: null };

/**
 * What a prefill puts into the details: a field counts as empty when blank or when it still holds
 * what an earlier prefill put there, so a prefill never replaces what the user typed.
 */
export function prefill(
  current: PrefillFields,
  event: LinkedEvent | null,
  memory: PrefillMemory,
): { patch: Partial<PrefillFields>; memory: PrefillMemory } | null {
  if (event === null || typeof event !== "object") return null;
  const emptyName = current.name.trim() === "" || current.name === memory.name;
  const emptyPeople = current.participants.trim() === "" || current.participants === memory.participants;
  const patch: Partial<PrefillFields> = {};
  const title = typeof event.title === "string" ? event.title.trim() : "";
  if (emptyName && title !== "" && title !== "(no title)") patch.name = title;
  const people = (Array.isArray(event.attendees) ? event.attendees : [])
    .map((a) => (typeof a?.name === "string" && a.name.trim() !== "" ? a.name.trim() : typeof a?.email === "string" ? a.email.trim() : ""))
    .filter((s) => s !== "");
  if (emptyPeople && people.length > 0) patch.participants = people.join(", ");
  if (patch.name === undefined && patch.participants === undefined) return null;
  return {
    patch,
    memory: {
      eventId: typeof event.id === "string" ? event.id : null,
      name: patch.name ?? memory.name,
      participants: patch.participants ?? memory.participants,
    },
  };
}

async function linkedEvent(prefer: string | null, atStart: boolean): Promise<LinkedEvent | null> {
  try {
    const answer = await invoke<LinkedEvent | null>("calendar_linked_event", { prefer, atStart });
    return answer !== null && typeof answer === "object" ? answer : null;
  } catch {
    return null;
  }
}

export interface CalendarLink {
  prefillFromCalendar(): void;
  linkAtStart(): void;
  clear(): void;
  calendarEvent: LinkedEvent | null;
}

export function useCalendarLink(
  idle: boolean,
  details: () => PrefillFields,
  patchDetails: (patch: Partial<PrefillFields>) => void,
): CalendarLink {
  const memory = useRef<PrefillMemory>(NO_PREFILL);
  const [calendarEvent, setCalendarEvent] = useState<LinkedEvent | null>(null);
  const idleRef = useRef(idle);
  idleRef.current = idle;
  const generation = useRef(0);

  const prefillFromCalendar = useCallback(() => {
    if (!idleRef.current) return;
    const gen = generation.current;
    void linkedEvent(null, false).then((event) => {
      if (gen !== generation.current || !idleRef.current) return;
      const filled = prefill(details(), event, memory.current);
      if (!filled) return;
      memory.current = filled.memory;
      patchDetails(filled.patch);
    });
  }, []);

  const linkAtStart = useCallback(() => {
    const gen = generation.current;
    void linkedEvent(memory.current.eventId, true).then((event) => {
      if (gen === generation.current) setCalendarEvent(event);
    });
  }, []);

  const clear = useCallback(() => {
    generation.current += 1;
    memory.current = NO_PREFILL;
    setCalendarEvent(null);
  }, []);

  return { prefillFromCalendar, linkAtStart, clear, calendarEvent };
}
