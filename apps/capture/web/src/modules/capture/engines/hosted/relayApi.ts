// The hosted server's meeting API as the page uses it: plain requests go through the shell's
// web-request plug-in, the audio sockets are addressed here and opened by the relay worker.
import { http } from "../../../../platform/plugins";

export class RelayHttpError extends Error {
  constructor(readonly status: number) {
    super(`the hosted server answered ${status}`);
    this.name = "RelayHttpError";
  }
}

export const MISSING_EVENT_ID = "Server response missing event id";
export const KEY_NOT_SENDABLE = "The Zonte account key cannot be used to connect. Import the setup file again.";

/** Texts for refused event creations that the user can act on. */
export const ACCOUNT_STATUS_TEXTS: Record<number, string> = {
  401: "This computer is no longer connected to the Zonte account.",
  402: "Not enough credits to start a meeting. Top up in Billing.",
  403: "The Zonte account is paused.",
};

export interface CreateEventBody {
  name: string;
  mode: "relay";
  source_lang: string;
  target_languages: string[];
  voice_by_lang?: Record<string, "human">;
  pipeline?: "meeting";
  source_languages?: { you: string; them: string };
}

export interface CreatedEvent {
  id: string;
  dualCapture: boolean;
  assist: boolean;
  access: string | null;
  /** The whole answer, for the balance. */
  raw: Record<string, unknown>;
}

/** The server address with its own path replaced by `path`. */
export function apiUrl(server: string, path: string): string {
  const url = new URL(server);
  url.pathname = path;
  url.search = "";
  url.hash = "";
  return url.toString();
}

const eventPath = (eventId: string, tail = "") => "/api/events/" + encodeURIComponent(eventId) + tail;

export function audioInUrl(server: string, eventId: string, speaker: "you" | "them" | null): string {
  const url = new URL(apiUrl(server, "/api/audio-in/" + encodeURIComponent(eventId)));
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  return url.toString() + (speaker ? "?speaker=" + speaker : "");
}

// A subprotocol is an HTTP token: visible ASCII without separators.
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

/** The socket's subprotocols, or null when the key cannot travel in one. */
export function audioSubprotocols(key: string): [string, string] | null {
  return TOKEN.test(key) ? ["presenter", "presenter." + key] : null;
}

async function send(method: string, url: string, key: string, body?: string) {
  const headers: [string, string][] = [["Authorization", "Bearer " + key]];
  if (body !== undefined) headers.push(["Content-Type", "application/json"]);
  return http.send({ method, url, headers, body });
}

async function readJson(rid: number): Promise<unknown> {
  return JSON.parse(new TextDecoder().decode(await http.readBody(rid)));
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

export async function createEvent(server: string, key: string, body: CreateEventBody): Promise<CreatedEvent> {
  const head = await send("POST", apiUrl(server, "/api/events"), key, JSON.stringify(body));
  if (head.status < 200 || head.status > 299) {
    await http.readBody(head.rid).catch(() => undefined);
    throw new RelayHttpError(head.status);
  }
  const answer = await readJson(head.rid);
  const raw = answer !== null && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  if (!nonEmpty(raw.id)) throw new Error(MISSING_EVENT_ID);
  return {
    id: raw.id,
    dualCapture: raw.dual_capture === true,
    assist: raw.assist === true,
    access: nonEmpty(raw.access) ? raw.access : null,
    raw,
  };
}

export async function endEvent(server: string, key: string, eventId: string): Promise<void> {
  try {
    const head = await send("DELETE", apiUrl(server, eventPath(eventId)), key);
    await http.cancel(head.rid).catch(() => undefined);
    if (head.status < 200 || head.status > 299) throw new RelayHttpError(head.status);
  } catch (error) {
    console.error("[relay-events] DELETE /api/events failed:", error);
  }
}

export async function extendEvent(server: string, key: string, eventId: string): Promise<boolean> {
  try {
    const head = await send("POST", apiUrl(server, eventPath(eventId, "/extend")), key);
    await http.cancel(head.rid).catch(() => undefined);
    if (head.status < 200 || head.status > 299) throw new RelayHttpError(head.status);
    return true;
  } catch (error) {
    console.error("[relay-events] POST /api/events/extend failed:", error);
    return false;
  }
}

/**
 * Tells the server the meeting's transcript is on disk. Answers the status and, on 200, the
 * `deleted` count when the server gives one; the caller retries 409 and 503.
 */
export async function confirmSaved(
  server: string,
  key: string,
  eventId: string,
): Promise<{ status: number; deleted?: number; retryAfter?: number }> {
  const url = server.replace(/\/+$/, "") + eventPath(eventId, "/saved");
  const head = await send("POST", url, key);
  if (head.status !== 200) {
    await http.cancel(head.rid).catch(() => undefined);
    // "Retry-After" in seconds, when the server gives a usable one.
    const value = head.headers.find(([name]) => name.toLowerCase() === "retry-after")?.[1];
    const seconds = value === undefined || value.trim() === "" ? NaN : Number(value);
    return Number.isFinite(seconds) && seconds >= 0 ? { status: head.status, retryAfter: seconds } : { status: head.status };
  }
  const answer = (await readJson(head.rid).catch(() => null)) as { deleted?: unknown } | null;
  return typeof answer?.deleted === "number" ? { status: 200, deleted: answer.deleted } : { status: 200 };
}
