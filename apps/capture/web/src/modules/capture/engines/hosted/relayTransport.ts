// The page's side of the audio sockets: a relay worker per socket, and the "them" link that keeps
// its own socket up on its own.
import type { PcmLeg } from "./audioSource";
import type { RelayWorkerIn, RelayWorkerOut } from "./relayWorker";

export interface WorkerLike {
  postMessage(message: RelayWorkerIn, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent<RelayWorkerOut>) => void) | null;
}

export type SpawnWorker = () => WorkerLike;

export const spawnRelayWorker: SpawnWorker = () =>
  new Worker(new URL("./relayWorker.ts", import.meta.url), { type: "module", name: "relay-worker" }) as WorkerLike;

/** Starts one socket: a worker fed from the leg's frames. */
export function connectLeg(spawn: SpawnWorker, leg: PcmLeg, wsUrl: string, key: string, onMessage: (m: RelayWorkerOut) => void): WorkerLike {
  const worker = spawn();
  const channel = new MessageChannel();
  worker.onmessage = (e) => onMessage(e.data);
  worker.postMessage({ type: "init", wsUrl, customerToken: key, pcmPort: channel.port1 }, [channel.port1]);
  leg.attachPcmPort(channel.port2);
  return worker;
}

/** Stops listening to a worker and asks it to close its socket. */
export function releaseWorker(worker: WorkerLike | null) {
  if (!worker) return;
  worker.onmessage = null;
  try {
    worker.postMessage({ type: "close" });
  } catch {
    /* already gone */
  }
}

/** Trace records of a repeating failure: the first five, then every fiftieth. */
export const underTraceLimit = (count: number) => count <= 5 || count % 50 === 0;

export const THEM_POLICY_CLOSE = 1008;

export function themRetryDelay(closesSinceAudio: number): number {
  return Math.min(1_500 * 2 ** (closesSinceAudio - 1), 30_000);
}

export interface ThemLinkOptions {
  spawn: SpawnWorker;
  leg: PcmLeg;
  wsUrl: string;
  key: string;
  /** Shared by every "them" link of the meeting. */
  respawns: { count: number };
  trace(type: string, data: Record<string, unknown>): void;
  onStatus(ok: boolean): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/**
 * The "them" socket: reconnects by itself with a growing delay and never gives up, except after
 * a policy close, which means the server will not take this side. Its closes never change the
 * meeting's own state.
 */
export function startThemLink(o: ThemLinkOptions): { dispose(): void } {
  let worker: WorkerLike | null = null;
  let disposed = false;
  let attempt = 0;
  let closesSinceAudio = 0;
  let timer: unknown = null;

  const onMessage = (m: RelayWorkerOut) => {
    if (disposed) return;
    switch (m.type) {
      case "open":
        attempt = 0;
        if (underTraceLimit(o.respawns.count)) o.trace("ws", { side: "them", at: "open" });
        break;
      case "first-audio":
        closesSinceAudio = 0;
        o.onStatus(true);
        if (underTraceLimit(o.respawns.count)) o.trace("ws", { side: "them", at: "first_audio" });
        break;
      case "close": {
        worker = null;
        o.onStatus(false);
        const facts = { code: m.code, wasClean: m.wasClean, wasOpened: m.wasOpened };
        if (m.code === THEM_POLICY_CLOSE) {
          o.trace("ws", { side: "them", at: "close", ...facts, policy: true });
          return;
        }
        attempt += 1;
        o.respawns.count += 1;
        closesSinceAudio += 1;
        const delayMs = themRetryDelay(closesSinceAudio);
        if (underTraceLimit(o.respawns.count)) {
          o.trace("ws", { side: "them", at: "close", ...facts });
          o.trace("reconnect", { side: "them", attempt, delayMs });
        }
        timer = o.setTimer(() => {
          timer = null;
          connect();
        }, delayMs);
        break;
      }
    }
  };

  const connect = () => {
    if (disposed) return;
    worker = connectLeg(o.spawn, o.leg, o.wsUrl, o.key, onMessage);
  };
  connect();

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      o.onStatus(false);
      if (timer !== null) o.clearTimer(timer);
      timer = null;
      releaseWorker(worker);
      worker = null;
    },
  };
}
