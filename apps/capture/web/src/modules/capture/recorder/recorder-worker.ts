// Module worker "recorder-worker": encodes one side's 24 kHz frames to MP3 off the page's thread
// and hands the page a piece every 5 s (see recorderCore.ts for the messages).
import { createMp3Encoder } from "./mp3Encoder";
import { RecorderCore } from "./recorderCore";

// The dedicated worker scope, which the DOM library the pages are checked against does not describe.
interface WorkerScope {
  postMessage(message: unknown, transfer: Transferable[]): void;
  close(): void;
  onmessage: ((e: MessageEvent) => void) | null;
}
const scope = self as unknown as WorkerScope;

const core = new RecorderCore(createMp3Encoder, {
  post: (reply, transfer) => scope.postMessage(reply, transfer),
  every: (ms, tick) => {
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  },
  close: () => scope.close(),
  now: () => performance.now(),
});

scope.onmessage = (e: MessageEvent) => {
  const port = core.message(e.data);
  if (port !== null) {
    port.onmessage = (f: MessageEvent) => core.frame(f.data);
    port.start();
  }
};
