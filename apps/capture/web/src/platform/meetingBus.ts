// The meeting shared between the main page's modules, plus a frame channel between them and the one
// folder syncer. One bus exists per main page.

export interface CurrentMeeting {
  eventId: string;
  folderName: string;
  startedAt: string;
  assistEnabled: boolean;
}

export interface MeetingBus {
  getCurrent(): CurrentMeeting | undefined;
  subscribeCurrent(handler: (m: CurrentMeeting | undefined) => void): () => void;
  setCurrent(m: CurrentMeeting | undefined): void;
  publish(frame: unknown): void;
  subscribe(handler: (frame: unknown) => void): () => void;
  registerSyncer(syncer: (folderName: string) => void): () => void;
  syncFolder(folderName: string): void;
}

function sameMeeting(a: CurrentMeeting | undefined, b: CurrentMeeting | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  return (
    a.eventId === b.eventId &&
    a.folderName === b.folderName &&
    a.startedAt === b.startedAt &&
    a.assistEnabled === b.assistEnabled
  );
}

export function createMeetingBus(log: Pick<Console, "error"> = console): MeetingBus {
  let current: CurrentMeeting | undefined;
  const currentHandlers: ((m: CurrentMeeting | undefined) => void)[] = [];
  const frameHandlers: ((f: unknown) => void)[] = [];
  let syncer: ((folderName: string) => void) | undefined;

  function callAll<T>(list: ((v: T) => void)[], value: T, what: string) {
    for (const handler of list.slice()) {
      try {
        handler(value);
      } catch (error) {
        log.error("[shell] meeting " + what + " handler threw", error);
      }
    }
  }

  function add<T>(list: T[], item: T): () => void {
    list.push(item);
    return () => {
      const i = list.indexOf(item);
      if (i >= 0) list.splice(i, 1);
    };
  }

  return {
    getCurrent: () => current,
    subscribeCurrent: (handler) => add(currentHandlers, (m: CurrentMeeting | undefined) => handler(m)),
    setCurrent(m) {
      if (sameMeeting(current, m)) return;
      current = m;
      callAll(currentHandlers, m, "current");
    },
    publish: (frame) => callAll(frameHandlers, frame, "frame"),
    subscribe: (handler) => add(frameHandlers, (f: unknown) => handler(f)),
    registerSyncer(fn) {
      syncer = fn;
      return () => {
        if (syncer === fn) syncer = undefined;
      };
    },
    syncFolder(folderName) {
      syncer?.(folderName);
    },
  };
}
