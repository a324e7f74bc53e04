// The hosted account's describer: the image made small enough, posted as JSON to the event's
// "describe" address with the account key. Answers 401, 403 and 503 latch every later description
// off without a request until a hosted meeting starts again; 429 answers carry the photo limits.
import { http } from "../../../platform/plugins";
import { accountBalance, accountStream, notePhotosLeft, notePhotosUsedUp } from "../engines/hosted";
import type { AccountStreamRecord } from "../engines/hosted";
import { apiUrl } from "../engines/hosted/relayApi";
import { DescribeError, type DescribeImage } from "./describe";
import { imageWire, WireImageError, type WireImage } from "./imageWire";
import { toBase64, type PhotoLimit } from "./visual";

export const HOSTED_BODY_MAX = 900_000;

const KNOWN_ERRORS = new Set([
  "customer token required", "vision capability required", "vision not configured", "vision credentials missing",
  "rate limited", "invalid mime", "invalid image", "invalid lang", "invalid context", "image too large",
  "body too large", "vision vendor error", "vision timeout", "expected JSON object", "bad content-length",
  "photos used this hour", "photos used", "invalid kind",
]);

/** The page's one latch: the status that turned hosted descriptions off, or null. */
export interface DescribeLatch {
  status: number | null;
}

export class VisionError extends DescribeError {
  constructor(
    readonly reason: string,
    readonly status?: number,
    readonly error?: string,
    readonly maxBytes?: number,
    photoLimit?: PhotoLimit,
  ) {
    super("vision describe: " + reason + (status !== undefined ? " " + status : ""), photoLimit);
  }
}

export interface HostedContext {
  lang: string;
  name: string;
  topic: string;
  transcriptTail: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const intIn = (v: unknown, lo: number, hi: number): v is number => Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join("");

/** The photo limit a 429 answer's body gives, or none. */
export function limitOf429(body: unknown): PhotoLimit | undefined {
  if (!isObject(body)) return undefined;
  if (body.error === "photos used" && body.reason === "photos_used" && body.left === 0) return { kind: "photos" };
  if (body.error === "photos used this hour" && body.reason === "hour_used" && intIn(body.limit, 1, 1000)) {
    if (!("retryAfterS" in body)) return { kind: "meeting" };
    if (intIn(body.retryAfterS, 1, 3600)) return { kind: "hour", minutes: Math.ceil(body.retryAfterS / 60) };
  }
  return undefined;
}

type Trace = (type: string, data: Record<string, unknown>) => void;

export function makeHostedDescriber(
  latch: DescribeLatch,
  context: () => HostedContext,
  trace: Trace,
  record: () => AccountStreamRecord = () => accountStream.get(),
): DescribeImage {
  return async ({ bytes, mime, takenAt, kind }) => {
    const base: Record<string, unknown> = { takenAt: new Date(takenAt).toISOString(), bytes: bytes.length, kind: kind ?? null };
    const fail = (e: VisionError, more: Record<string, unknown> = {}): never => {
      trace("vision", { at: "error", ...base, reason: e.reason, ...more });
      throw e;
    };
    const r = record();
    if (!r.server || !r.key || !r.eventId) {
      trace("vision", { at: "error", ...base, reason: "unavailable" });
      throw new DescribeError("describe: unavailable");
    }
    if (latch.status !== null) return fail(new VisionError("latched", latch.status), { status: latch.status });
    let wire: WireImage;
    try {
      wire = await imageWire(bytes, mime);
    } catch (error) {
      return fail(new VisionError("encode", undefined, error instanceof WireImageError ? error.reason : undefined));
    }
    const ctx = context();
    const request: Record<string, unknown> = { name: ctx.name === "" ? undefined : cut(ctx.name, 200), topic: ctx.topic === "" ? undefined : cut(ctx.topic, 200) };
    const body = JSON.stringify({
      mime: wire.mime,
      image: toBase64(wire.bytes),
      lang: ctx.lang,
      context: { transcriptTail: ctx.transcriptTail, ...request },
      ...(kind === "screenshot" ? { kind: "screenshot" } : {}),
    });
    const wireFacts = { wireBytes: wire.bytes.length, reencoded: wire.reencoded, tail: ctx.transcriptTail.length };
    if (new TextEncoder().encode(body).length > HOSTED_BODY_MAX) return fail(new VisionError("encode", undefined, "body-too-large"), wireFacts);

    let status: number;
    let answer: unknown = null;
    try {
      const head = await http.send({
        method: "POST",
        url: apiUrl(r.server, "/api/events/" + encodeURIComponent(r.eventId) + "/describe"),
        headers: [
          ["Authorization", "Bearer " + r.key],
          ["Content-Type", "application/json"],
        ],
        body,
      });
      status = head.status;
      try {
        answer = JSON.parse(new TextDecoder().decode(await http.readBody(head.rid)));
      } catch {
        answer = null;
      }
    } catch {
      return fail(new VisionError("network"), wireFacts);
    }

    if (status < 200 || status > 299) {
      let latched = false;
      if (status === 401 || status === 403 || status === 503) {
        latch.status = status;
        latched = true;
      }
      let limit = status === 429 ? limitOf429(answer) : undefined;
      const word = isObject(answer) && typeof answer.error === "string" ? cut(answer.error, 100) : undefined;
      const error = word !== undefined && KNOWN_ERRORS.has(word) ? word : undefined;
      const maxBytes = isObject(answer) && typeof answer.maxBytes === "number" ? answer.maxBytes : undefined;
      if (limit?.kind === "photos") {
        notePhotosUsedUp(r.eventId, Date.now());
        const b = accountBalance.get();
        if (b && b.eventId === r.eventId && b.credits) limit = { kind: "credits", limit: b.credits.limit };
      }
      const limitReason = isObject(answer) && (answer.reason === "hour_used" || answer.reason === "photos_used") ? answer.reason : undefined;
      return fail(new VisionError("http", status, error, maxBytes, limit), {
        status, ...(error ? { error } : {}), ...(maxBytes !== undefined ? { maxBytes } : {}), ...wireFacts,
        ...(latched ? { latched: true } : {}), ...(limitReason ? { limitReason } : {}),
      });
    }
    if (!isObject(answer) || typeof answer.description !== "string") return fail(new VisionError("bad-response", status), { status, ...wireFacts });
    if (intIn(answer.photosLeft, 0, 1_000_000_000)) notePhotosLeft(r.eventId, answer.photosLeft);
    const text100 = (k: string) => (typeof answer[k] === "string" ? cut(answer[k] as string, 100) : undefined);
    const model = text100("model");
    trace("vision", {
      at: "ok", ...base, status, vendor: text100("vendor"), region: text100("region"), model,
      ...(typeof answer.latencyMs === "number" ? { latencyMs: answer.latencyMs } : {}), ...wireFacts,
    });
    return { text: answer.description, ...(model !== undefined ? { model } : {}) };
  };
}
