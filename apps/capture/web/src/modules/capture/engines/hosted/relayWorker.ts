// One audio socket to the hosted server, in its own module worker: 24 kHz frames arrive on the pcm
// port straight from the audio worklet and leave as binary messages while the server wants audio;
// the server's text frames come back to the page as worker messages.

export type RelayWorkerIn =
  | { type: "init"; wsUrl: string; customerToken: string; pcmPort: MessagePort }
  | { type: "close" };

export type RelayWorkerOut =
  | { type: "open" }
  | { type: "session"; state: string }
  | { type: "server-error"; message: string }
  | { type: "server-warning"; message: string }
  | { type: "auto-end-warning"; reason: string; secondsRemaining: number }
  | { type: "first-audio"; at: number }
  | { type: "close"; code: number; reason: string; wasClean: boolean; wasOpened: boolean };

// The worker's own global, typed narrowly (the page's DOM types describe a window).
interface WorkerScope {
  postMessage(message: unknown): void;
  close(): void;
  onmessage: ((e: MessageEvent<RelayWorkerIn>) => void) | null;
}
const scope = self as unknown as WorkerScope;
const post = (m: RelayWorkerOut) => scope.postMessage(m);

let socket: WebSocket | null = null;
let port: MessagePort | null = null;
let sending = false;
let opened = false;
let sentAny = false;

function onServerText(text: string) {
  let m: Record<string, unknown>;
  try {
    const parsed = JSON.parse(text);
    if (parsed === null || typeof parsed !== "object") throw new Error("not an object");
    m = parsed;
  } catch {
    console.warn("[relay-worker] unparseable diagnostic:", text);
    return;
  }
  const str = (v: unknown) => (typeof v === "string" ? v : String(v ?? ""));
  switch (m.type) {
    case "session":
      if (m.state === "ready") sending = true;
      else if (m.state === "ending") sending = false;
      post({ type: "session", state: str(m.state) });
      break;
    case "error":
      post({ type: "server-error", message: str(m.message) });
      break;
    case "warning":
      post({ type: "server-warning", message: str(m.message) });
      break;
    case "auto_end_warning":
      post({ type: "auto-end-warning", reason: str(m.reason), secondsRemaining: Number(m.seconds_remaining) || 0 });
      break;
  }
}

function onFrame(e: MessageEvent) {
  if (!sending || socket === null || socket.readyState !== WebSocket.OPEN) return;
  const data = e.data;
  if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) return;
  socket.send(data as ArrayBuffer);
  if (!sentAny) {
    sentAny = true;
    post({ type: "first-audio", at: performance.now() });
  }
}

function init(wsUrl: string, key: string, pcmPort: MessagePort) {
  port = pcmPort;
  port.onmessage = onFrame;
  const ws = new WebSocket(wsUrl, ["presenter", "presenter." + key]);
  ws.binaryType = "arraybuffer";
  socket = ws;
  ws.onopen = () => {
    opened = true;
    post({ type: "open" });
  };
  ws.onmessage = (e) => {
    if (typeof e.data === "string") onServerText(e.data);
    else console.warn("[relay-worker] unexpected binary from server");
  };
  ws.onerror = () => console.warn("[relay-worker] socket error (awaiting close)");
  ws.onclose = (e) => {
    post({ type: "close", code: e.code, reason: e.reason, wasClean: e.wasClean, wasOpened: opened });
    port?.close();
    port = null;
    socket = null;
    sending = false;
    scope.close();
  };
}

scope.onmessage = (e: MessageEvent<RelayWorkerIn>) => {
  const m = e.data;
  if (m.type === "init" && socket === null) {
    try {
      init(m.wsUrl, m.customerToken, m.pcmPort);
    } catch (error) {
      // A socket that cannot even be made closes at once, as the server refusing it would.
      console.warn("[relay-worker] socket could not be opened:", error);
      post({ type: "close", code: 1006, reason: "", wasClean: false, wasOpened: false });
      scope.close();
    }
  } else if (m.type === "close") {
    try {
      // A socket still connecting is abandoned too: left alone it would open after the page let go
      // of it and hold the server's side open with nothing to send.
      if (socket?.readyState === WebSocket.OPEN || socket?.readyState === WebSocket.CONNECTING) socket.close(1000, "user stop");
    } catch {
      /* the socket is going anyway */
    }
  }
};
