// The direct describer: the back end's ai_describe_image with the image made small enough and the
// meeting's context (language name, name, topic, the last spoken lines).
import { invoke } from "../../../platform/bridge";
import { imageWire, WireImageError, type WireImage } from "./imageWire";
import { toBase64, type ImageKind, type PhotoLimit } from "./visual";

export const DIRECT_DESCRIBE_TIMEOUT_MS = 95_000;

export interface DescribeInput {
  bytes: Uint8Array;
  mime: string;
  takenAt: number;
  kind?: ImageKind;
}

export interface Description {
  text: string;
  model?: string;
}

/** A failed description; a hosted refusal may carry the account's photo limit. */
export class DescribeError extends Error {
  constructor(message: string, readonly photoLimit?: PhotoLimit) {
    super(message);
  }
}

export type DescribeImage = (input: DescribeInput) => Promise<Description>;

export interface DescribeContext {
  langName: string;
  name: string;
  topic: string;
  transcriptTail: string[];
}

type Trace = (type: string, data: Record<string, unknown>) => void;

export function makeDirectDescriber(context: () => DescribeContext, trace: Trace, timeoutMs = DIRECT_DESCRIBE_TIMEOUT_MS): DescribeImage {
  return async ({ bytes, mime, takenAt, kind }) => {
    const base = { takenAt: new Date(takenAt).toISOString(), bytes: bytes.length };
    const fail = (reason: string): never => {
      trace("vision", { at: "error", ...base, reason });
      throw new DescribeError("describe: " + reason);
    };
    let wire: WireImage;
    try {
      wire = await imageWire(bytes, mime);
    } catch (error) {
      if (!(error instanceof WireImageError)) console.warn("[describe] wire:", error);
      return fail("encode");
    }
    const ctx = context();
    const req: Record<string, unknown> = { imageBase64: toBase64(wire.bytes), mime: wire.mime, langName: ctx.langName };
    if (ctx.name !== "") req.name = ctx.name;
    if (ctx.topic !== "") req.topic = ctx.topic;
    req.transcriptTail = ctx.transcriptTail;
    if (kind === "screenshot") req.kind = "screenshot";
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<"timeout">((r) => (timer = setTimeout(() => r("timeout"), timeoutMs)));
    let answer: unknown;
    try {
      answer = await Promise.race([invoke("ai_describe_image", { req }), timeout]);
    } catch {
      return fail("error");
    } finally {
      clearTimeout(timer);
    }
    if (answer === "timeout") return fail("timeout");
    const text = (answer as { text?: unknown } | null)?.text;
    if (typeof text !== "string" || text.trim() === "") return fail("bad-response");
    trace("vision", { at: "ok", ...base, wireBytes: wire.bytes.length, reencoded: wire.reencoded, tail: ctx.transcriptTail.length });
    return { text };
  };
}
