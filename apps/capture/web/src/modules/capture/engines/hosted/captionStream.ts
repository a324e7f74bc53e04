// The hosted server's caption stream (server-sent events named "caption"), as a caption source.
// The webview retries a dropped stream by itself and resumes after the last event id; when it
// gives up (the server refused the stream) the page reconnects with a growing delay, five times
// at most since the last successful open.
import { useEffect, useMemo } from "preact/hooks";
import { localCaptionSource, type CaptionListener, type CaptionSource, type LocalCaptionBus } from "../captions";
import { accountStream, captionStreamAddress, noteCaption, type AccountStream } from "./accountStream";
import { useObservable } from "./observable";
import { underTraceLimit } from "./relayTransport";

export const CAPTION_RECONNECTS = 5;

export function captionRetryDelay(attempts: number): number {
  return Math.min(1_000 * 2 ** attempts, 15_000);
}

type EventSourceLike = Pick<EventSource, "readyState" | "close" | "addEventListener"> & {
  onopen: ((e: Event) => void) | null;
  onerror: ((e: Event) => void) | null;
};

export interface HostedCaptionStream extends CaptionSource {
  open(): void;
  close(): void;
}

export interface CaptionStreamOptions {
  address: string;
  record: AccountStream;
  trace(type: string, data: Record<string, unknown>): void;
  makeEventSource?: (url: string) => EventSourceLike;
}

function isEventEnd(data: string): boolean {
  try {
    const m = JSON.parse(data);
    return m !== null && typeof m === "object" && m.type === "event_end";
  } catch {
    return false;
  }
}

export function createHostedCaptionStream(o: CaptionStreamOptions): HostedCaptionStream {
  const makeEventSource = o.makeEventSource ?? ((url: string) => new EventSource(url));
  const listeners = new Set<CaptionListener>();
  let es: EventSourceLike | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let attempts = 0;
  let total = 0;
  let openedBefore = false;
  let running = false;
  let connected = false;

  const onCaption = (e: Event) => {
    const { data, lastEventId } = e as MessageEvent<string>;
    o.record.set(noteCaption(o.record.get(), lastEventId === "" ? undefined : lastEventId, isEventEnd(data)));
    for (const l of Array.from(listeners)) l({ data, lastEventId });
  };

  const connect = () => {
    timer = null;
    if (!running) return;
    const source = makeEventSource(o.address);
    es = source;
    source.addEventListener("caption", onCaption);
    source.onopen = () => {
      if (es !== source) return;
      if (underTraceLimit(total)) o.trace("captions", openedBefore ? { at: "reopen", afterAttempts: attempts } : { at: "open" });
      openedBefore = true;
      attempts = 0;
      connected = true;
    };
    source.onerror = () => {
      if (es !== source) return;
      connected = false;
      // Still retrying by itself: wait for it.
      if (source.readyState !== 2 /* CLOSED */) return;
      source.close();
      es = null;
      if (attempts >= CAPTION_RECONNECTS) {
        o.trace("captions", { at: "gave_up", attempts: total });
        running = false;
        return;
      }
      const delay = captionRetryDelay(attempts);
      attempts += 1;
      total += 1;
      timer = setTimeout(connect, delay);
    };
  };

  return {
    get connected() {
      return connected;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    open() {
      if (running) return;
      running = true;
      attempts = 0;
      total = 0;
      openedBefore = false;
      connect();
    },
    close() {
      running = false;
      connected = false;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      es?.close();
      es = null;
    },
  };
}

const IDLE_SOURCE: CaptionSource = { connected: false, subscribe: () => () => undefined };

/**
 * The capture session's caption source: the hosted server's stream while the page is on a hosted
 * account (open only while the session's stream is enabled), the local caption bus otherwise.
 */
export function useSessionCaptionSource(
  bus: LocalCaptionBus,
  enabled: boolean,
  trace: (type: string, data: Record<string, unknown>) => void,
  record: AccountStream = accountStream,
): CaptionSource {
  const current = useObservable(record);
  const account = current.mode === "account";
  const address = account && enabled ? captionStreamAddress(current) : null;
  const hosted = useMemo(
    () => (address === null ? null : createHostedCaptionStream({ address, record, trace })),
    [address, record, trace],
  );
  useEffect(() => {
    if (!hosted) return;
    hosted.open();
    return () => hosted.close();
  }, [hosted]);
  const local = useMemo(() => localCaptionSource(bus, enabled && !account), [bus, enabled, account]);
  return account ? hosted ?? IDLE_SOURCE : local;
}
