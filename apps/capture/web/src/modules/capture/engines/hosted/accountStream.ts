// Which hosted server, key, event and caption position the page is on. One record per page: the
// engine selector switches it between "cloud" and "account", the hosted engine sets the event, and
// the caption stream notes every message's sequence number so that a meeting whose captions had a
// gap is never confirmed as saved.
import { observable, type Observable } from "./observable";

export interface AccountStreamRecord {
  mode: "cloud" | "account";
  server: string | null;
  key: string | null;
  eventId: string | null;
  access: string | null;
  lastId: number | null;
  incomplete: boolean;
  cleanEnd: boolean;
}

export const INITIAL_ACCOUNT_STREAM: AccountStreamRecord = Object.freeze({
  mode: "cloud",
  server: null,
  key: null,
  eventId: null,
  access: null,
  lastId: null,
  incomplete: false,
  cleanEnd: false,
}) as AccountStreamRecord;

export function toCloud(): AccountStreamRecord {
  return INITIAL_ACCOUNT_STREAM;
}

export function toAccount(server: string, key: string): AccountStreamRecord {
  return { ...INITIAL_ACCOUNT_STREAM, mode: "account", server, key };
}

/** A null argument keeps the current value; only an account-mode record takes an event. */
export function withEvent(r: AccountStreamRecord, eventId: string | null, access: string | null): AccountStreamRecord {
  if (r.mode !== "account") return r;
  const next = { ...r, eventId: eventId ?? r.eventId, access: access ?? r.access };
  return next.eventId === r.eventId && next.access === r.access ? r : next;
}

export function withoutKey(r: AccountStreamRecord): AccountStreamRecord {
  return r.key === null ? r : { ...r, key: null };
}

const SEQUENCE_ID = /^[0-9]{1,15}$/;

/**
 * Notes one caption message: its last event id (the server's sequence number) and whether it is
 * the end of the event.
 */
export function noteCaption(r: AccountStreamRecord, lastEventId: string | undefined, isEventEnd: boolean): AccountStreamRecord {
  if (lastEventId === undefined || !SEQUENCE_ID.test(lastEventId)) {
    return isEventEnd || r.incomplete ? r : { ...r, incomplete: true };
  }
  const id = Number(lastEventId);
  const last = r.lastId ?? 0;
  if (r.lastId !== null && id <= r.lastId) return r;
  return {
    ...r,
    incomplete: r.incomplete || id > last + 1,
    cleanEnd: r.cleanEnd || (isEventEnd && id === last + 1),
    lastId: id,
  };
}

/** The caption stream's address, only with a server, an event and its access token. */
export function captionStreamAddress(r: AccountStreamRecord): string | null {
  if (r.mode !== "account" || !r.server || !r.eventId || !r.access) return null;
  return (
    r.server.replace(/\/+$/, "") +
    "/api/events/" +
    encodeURIComponent(r.eventId) +
    "/stream?access=" +
    encodeURIComponent(r.access)
  );
}

export type AccountStream = Observable<AccountStreamRecord>;

export function createAccountStream(): AccountStream {
  return observable<AccountStreamRecord>(INITIAL_ACCOUNT_STREAM);
}

/** The page's one record. */
export const accountStream: AccountStream = createAccountStream();

/** The record's operations as the engine selector calls them, on the page's one record. */
export const accountStreamOps = {
  toCloud: () => accountStream.set(toCloud()),
  toAccount: (server: string, key: string) => accountStream.set(toAccount(server, key)),
  /** A null argument keeps the record's previous value. */
  setEvent: (eventId: string | null, access: string | null) => accountStream.set(withEvent(accountStream.get(), eventId, access)),
  dropKey: () => accountStream.set(withoutKey(accountStream.get())),
};
