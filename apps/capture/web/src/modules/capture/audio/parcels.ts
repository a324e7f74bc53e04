// Live parcels: 100 ms of one leg's 16 kHz sound (five 20 ms frames, 3,200 bytes), and the one
// queue through which both legs send them to the back end, one request at a time.

export type Leg = "you" | "them";

export const PARCEL_BYTES = 3200;
export const SEND_QUEUE_LIMIT = 100;

/** Collects one leg's frames into whole parcels; a partial parcel at the end is dropped. */
export class ParcelAccumulator {
  private buffer = new Uint8Array(PARCEL_BYTES);
  private fill = 0;

  constructor(private readonly onParcel: (parcel: Uint8Array) => void) {}

  push(frame: ArrayBuffer): void {
    let bytes = new Uint8Array(frame);
    while (bytes.length > 0) {
      const n = Math.min(PARCEL_BYTES - this.fill, bytes.length);
      this.buffer.set(bytes.subarray(0, n), this.fill);
      this.fill += n;
      bytes = bytes.subarray(n);
      if (this.fill === PARCEL_BYTES) {
        this.onParcel(this.buffer.slice());
        this.fill = 0;
      }
    }
  }
}

export type SendParcel = (leg: Leg, parcel: Uint8Array) => Promise<unknown>;

export interface SenderEvents {
  /** Called once per failed send. */
  onError?(error: unknown): void;
  /** Called when the backlog first drops a parcel, and with the running total after that. */
  onDrop?(dropped: number): void;
}

/**
 * One queue for the whole page: at most one request in flight, at most 100 parcels waiting (the
 * oldest is dropped, and counted, when more arrive).
 */
export class LiveAudioSender {
  private queue: { leg: Leg; parcel: Uint8Array }[] = [];
  private inFlight: Promise<void> | null = null;
  private closed = false;
  private failureCount = 0;
  private droppedCount = 0;
  private sentCount = 0;

  constructor(
    private readonly send: SendParcel,
    private readonly events: SenderEvents = {},
  ) {}

  get failures(): number {
    return this.failureCount;
  }

  /** Parcels lost to the backlog limit. */
  get dropped(): number {
    return this.droppedCount;
  }

  get sent(): number {
    return this.sentCount;
  }

  get queued(): number {
    return this.queue.length;
  }

  push(leg: Leg, parcel: Uint8Array): void {
    if (this.closed) return;
    this.queue.push({ leg, parcel });
    let dropped = 0;
    while (this.queue.length > SEND_QUEUE_LIMIT) {
      this.queue.shift();
      dropped += 1;
    }
    if (dropped > 0) {
      this.droppedCount += dropped;
      this.events.onDrop?.(this.droppedCount);
    }
    this.pump();
  }

  close(): void {
    this.closed = true;
    this.queue = [];
  }

  /** Resolves when no request is in flight. */
  idle(): Promise<void> {
    return this.inFlight ?? Promise.resolve();
  }

  private pump(): void {
    if (this.inFlight !== null || this.closed) return;
    const next = this.queue.shift();
    if (!next) return;
    let request: Promise<unknown>;
    try {
      request = this.send(next.leg, next.parcel);
    } catch (error) {
      request = Promise.reject(error);
    }
    this.inFlight = request.then(
      () => {
        this.sentCount += 1;
      },
      (error) => {
        this.failureCount += 1;
        try {
          this.events.onError?.(error);
        } catch {
          /* a throwing observer must not stop the queue */
        }
      },
    ).then(() => {
      this.inFlight = null;
      this.pump();
    });
  }
}
