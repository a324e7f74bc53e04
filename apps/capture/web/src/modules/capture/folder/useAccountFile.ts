// A hosted-account meeting's "zonte-account.json": written once the meeting has its folder and the
// engine is on its event; once its captions have ended, the "saved" confirmation runs, and then the
// account key held for the meeting is dropped. A meeting that is over without an end of its
// captions drops the key after 5 minutes.
import { useEffect, useRef } from "preact/hooks";
import { ACCOUNT_FILE, accountFileText, confirmSavedMeeting } from "./accountFile";
import { folderPath, makeFolder, MEETINGS_FOLDER, readText, replaceText } from "./folderWrites";
import { accountStream, accountStreamOps, confirmSaved, useObservable } from "../engines/hosted";
import type { SaveTrace } from "./useMeetingSaves";

export const KEY_DROP_MS = 300_000;

export function useAccountFile(
  folderName: string | null,
  eventId: string | null,
  captionsEnded: boolean,
  over: boolean,
  finals: () => readonly string[],
  trace: SaveTrace,
  root = MEETINGS_FOLDER,
): void {
  const record = useObservable(accountStream);
  const account = record.mode === "account";
  const written = useRef(new Set<string>());
  const confirmed = useRef(new Set<string>());
  const finalsRef = useRef(finals);
  finalsRef.current = finals;
  const traceRef = useRef(trace);
  traceRef.current = trace;

  const dropKeyFor = (id: string) => {
    if (accountStream.get().eventId === id) accountStreamOps.dropKey();
  };

  // The marker, once per event; a failed write is tried again at the next change of folder or event.
  useEffect(() => {
    if (!account || folderName === null || eventId === null || record.eventId !== eventId) return;
    if (written.current.has(eventId)) return;
    written.current.add(eventId);
    const folder = folderPath(folderName, root);
    void (async () => {
      try {
        await makeFolder(folder);
        await replaceText(`${folder}/${ACCOUNT_FILE}`, accountFileText(eventId));
      } catch {
        written.current.delete(eventId);
      }
    })();
  }, [account, folderName, eventId, record.eventId, root]);

  // The confirmation, once per event, when its captions have ended.
  useEffect(() => {
    if (!account || !captionsEnded || folderName === null || eventId === null || confirmed.current.has(eventId)) return;
    confirmed.current.add(eventId);
    const r = accountStream.get();
    void confirmSavedMeeting({
      folder: folderPath(folderName, root),
      eventId,
      server: r.server,
      key: r.key,
      incomplete: r.incomplete || !r.cleanEnd,
      finals: () => finalsRef.current(),
      readText,
      writeText: replaceText,
      confirm: confirmSaved,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      now: () => new Date(),
      trace: (data) => {
        try {
          traceRef.current("saved", data);
        } catch {
          /* a reporting failure changes nothing */
        }
      },
    })
      .catch((error) => console.error("[useAccountFile] confirmation failed:", error))
      .finally(() => dropKeyFor(eventId));
  }, [account, captionsEnded, folderName, eventId, root]);

  // Over without an end of the captions: the key goes after 5 minutes unless they end first.
  useEffect(() => {
    if (!account || !over || captionsEnded || eventId === null) return;
    const timer = setTimeout(() => dropKeyFor(eventId), KEY_DROP_MS);
    return () => clearTimeout(timer);
  }, [account, over, captionsEnded, eventId]);
}
