// The one module that talks to the shell. Every page call to the back end, every event and every
// streaming channel goes through here, so tests can stand a fake host in for the real one.

export interface ZonteChannel {
  readonly id: number;
  toJSON(): { __zonte_channel__: number };
}

export interface ZonteHost {
  label: string;
  invoke(cmd: string, args?: object): Promise<unknown>;
  invokeRaw(cmd: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown, target?: string): void;
  channel(onmessage: (message: unknown) => void): ZonteChannel;
}

declare global {
  interface Window {
    __ZONTE__?: ZonteHost;
  }
}

/** What a listener receives: the event's name, a per-page delivery number and the payload. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

function host(): ZonteHost {
  const h = typeof window === "undefined" ? undefined : window.__ZONTE__;
  if (!h) throw new Error("the Zonte shell bridge is not available in this page");
  return h;
}

/** The label of the window this page runs in ("main", "panel", ...). */
export function windowLabel(): string {
  return host().label;
}

/** Calls a back-end command; a failure rejects with the command's failure value unchanged. */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  try {
    return host().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Calls a command that takes a raw byte body and request headers instead of JSON arguments. */
export function invokeRaw<T = unknown>(
  cmd: string,
  body: Uint8Array,
  headers: Record<string, string> = {},
): Promise<T> {
  try {
    return host().invokeRaw(cmd, body, headers) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

let deliveries = 0;

/**
 * Listens to an event. Resolves, once the shell has registered the handler, to the operation that
 * removes it again.
 */
export function listen<T = unknown>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
): Promise<Unlisten> {
  return new Promise<Unlisten>((resolve, reject) => {
    try {
      const off = host().listen(event, (payload) => {
        handler({ event, id: ++deliveries, payload: payload as T });
      });
      let removed = false;
      resolve(() => {
        if (removed) return;
        removed = true;
        off();
      });
    } catch (e) {
      reject(e);
    }
  });
}

/**
 * Listens for as long as a component is mounted. A component that unmounts before the
 * registration has resolved still gets its handler removed as soon as it resolves.
 */
export function listenWhileMounted<T = unknown>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
  onError?: (error: unknown) => void,
): Unlisten {
  let unmounted = false;
  let off: Unlisten | undefined;
  listen<T>(event, (e) => {
    if (!unmounted) handler(e);
  }).then(
    (unlisten) => {
      if (unmounted) unlisten();
      else off = unlisten;
    },
    (error) => onError?.(error),
  );
  return () => {
    unmounted = true;
    off?.();
  };
}

/** Sends an event to every window and the back end. */
export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    host().emit(event, payload);
    return Promise.resolve();
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Sends an event to one window only ("main", "panel"). */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  try {
    host().emit(event, payload, target);
    return Promise.resolve();
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * An ordered stream from the back end, passed as a command argument. JSON messages arrive parsed,
 * raw ones as ArrayBuffer, each exactly once and in order.
 */
export function channel<T = unknown>(onmessage: (message: T | ArrayBuffer) => void): ZonteChannel {
  return host().channel(onmessage as (message: unknown) => void);
}
