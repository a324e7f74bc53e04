// A hosted account's server for the page tests, on 127.0.0.1 only: event creation (answers
// scripted per request), end, extend and saved; the caption stream as server-sent events with
// sequence ids and resume after Last-Event-ID; the audio sockets, which check the subprotocols,
// count the binary frames and let the test send session messages, warnings and closes. With a key
// and certificate it speaks HTTPS and WSS instead (the real program's test: see tests/hosted_window).
import { createServer, type IncomingMessage, type RequestListener, type ServerResponse } from "node:http";
import { createServer as createTlsServer } from "node:https";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";

export interface Scripted {
  status: number;
  body?: unknown;
  /** Answer only after this long. */
  delayMs?: number;
  /** Answer only once this settles: a test that must act while the request is open holds it. */
  hold?: Promise<unknown>;
}

export interface RecordedRequest {
  method: string;
  path: string;
  authorization?: string;
  contentType?: string;
  body: string;
}

export interface AudioSocket {
  speaker: string | null;
  eventId: string;
  protocols: string[];
  /** The subprotocol the server chose. */
  protocol: string;
  frames: number;
  badFrames: number;
  ws: WebSocket;
  closed: boolean;
}

export interface FakeHostedServer {
  url: string;
  key: string;
  requests: RecordedRequest[];
  /** Answers for the next event creations, in turn; afterwards every creation succeeds. */
  createAnswers: Scripted[];
  /** Answers of the next image descriptions, in turn; afterwards a 200 with a description. */
  describeAnswers: Scripted[];
  /** Answer of the next extends, in turn; afterwards 200. */
  extendAnswers: number[];
  /** What a successful creation answers, besides the id. */
  eventFields: Record<string, unknown>;
  /** Refuse this many next caption stream connections with 503. */
  refuseStreams: number;
  /** Refuse this many next audio socket upgrades (the socket fails as on a lost network). */
  refuseSockets: number;
  /** Send {"type":"session","state":"ready"} as soon as a socket is accepted. */
  autoReady: boolean;
  sockets: AudioSocket[];
  /** Refused upgrades, with why. */
  refusals: { speaker: string | null; reason: string }[];
  streamConnections: { eventId: string; access: string | null; lastEventId: string | null }[];
  created: string[];
  /** Sends a caption to the latest event's stream with its next sequence id (or the one given). */
  caption(message: unknown, options?: { id?: number | null }): void;
  /** Cuts every open caption stream (the browser retries by itself). */
  dropStreams(): void;
  openStreams(): number;
  socket(speaker: string | null, index?: number): AudioSocket | undefined;
  send(speaker: string | null, message: unknown): void;
  close(): Promise<void>;
}

export interface FakeHostedOptions {
  /** PEM texts: serve HTTPS and WSS with them. */
  tls?: { key: string; cert: string };
}

export async function startFakeHostedServer(
  key = "zk_test." + Math.random().toString(36).slice(2),
  options: FakeHostedOptions = {},
): Promise<FakeHostedServer> {
  let nextEvent = 1;
  // Each event has its own caption stream: its own sequence and its own record to resume from.
  const logs = new Map<string, { seq: number; entries: { id: number | null; text: string }[] }>();
  const logOf = (eventId: string) => {
    if (!logs.has(eventId)) logs.set(eventId, { seq: 0, entries: [] });
    return logs.get(eventId)!;
  };
  const streams = new Map<ServerResponse, string>();
  const access = new Map<string, string>();
  const wss = new WebSocketServer({ noServer: true, handleProtocols: (protocols) => (protocols.has("presenter") ? "presenter" : false) });

  const read = (req: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => resolve(body));
    });

  const json = (res: ServerResponse, status: number, body?: unknown) => {
    res.writeHead(status, body === undefined ? {} : { "content-type": "application/json" });
    res.end(body === undefined ? undefined : JSON.stringify(body));
  };

  const frame = (e: { id: number | null; text: string }) =>
    "event: caption\n" + (e.id === null ? "" : `id: ${e.id}\n`) + `data: ${e.text}\n\n`;

  const fake: FakeHostedServer = {
    url: "",
    key,
    requests: [],
    createAnswers: [],
    extendAnswers: [],
    describeAnswers: [],
    eventFields: { dual_capture: true, assist: false, hours: { balance_min: 90 }, photos: { left: 7 } },
    refuseStreams: 0,
    refuseSockets: 0,
    autoReady: true,
    sockets: [],
    refusals: [],
    streamConnections: [],
    created: [],
    caption(message, options = {}) {
      const eventId = fake.created.at(-1);
      if (eventId === undefined) throw new Error("no event to send a caption on");
      const log = logOf(eventId);
      const id = options.id === undefined ? ++log.seq : options.id;
      if (typeof id === "number") log.seq = Math.max(log.seq, id);
      const entry = { id, text: JSON.stringify(message) };
      log.entries.push(entry);
      for (const [s, streamEvent] of streams) if (streamEvent === eventId) s.write(frame(entry));
    },
    dropStreams() {
      for (const s of streams.keys()) s.destroy();
      streams.clear();
    },
    openStreams: () => streams.size,
    socket: (speaker, index = -1) => fake.sockets.filter((s) => s.speaker === speaker).at(index),
    send(speaker, message) {
      const s = fake.socket(speaker);
      if (!s) throw new Error(`no ${speaker ?? "one-sided"} socket`);
      s.ws.send(JSON.stringify(message));
    },
    close: () =>
      new Promise<void>((resolve) => {
        fake.dropStreams();
        for (const s of fake.sockets) s.ws.terminate();
        wss.close();
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };

  const handle: RequestListener = async (req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    const body = await read(req);
    fake.requests.push({
      method: req.method ?? "",
      path: url.pathname + url.search,
      authorization: req.headers.authorization,
      contentType: req.headers["content-type"],
      body,
    });
    const parts = url.pathname.split("/").slice(1).map(decodeURIComponent);
    // The caption stream carries its access token in the query instead of a key.
    if (req.method === "GET" && parts.length === 4 && parts[0] === "api" && parts[1] === "events" && parts[3] === "stream") {
      const eventId = parts[2];
      const given = url.searchParams.get("access");
      const lastEventId = (req.headers["last-event-id"] as string | undefined) ?? null;
      fake.streamConnections.push({ eventId, access: given, lastEventId });
      if (fake.refuseStreams > 0) {
        fake.refuseStreams--;
        return json(res, 503);
      }
      if (access.get(eventId) !== given) return json(res, 403);
      // The page reads the stream from its own origin, so the stream allows any origin (its
      // access token is the credential).
      res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", "access-control-allow-origin": "*" });
      res.write("retry: 200\n\n");
      const after = lastEventId === null ? 0 : Number(lastEventId);
      for (const e of logOf(eventId).entries) if (e.id === null ? lastEventId === null : e.id > after) res.write(frame(e));
      streams.set(res, eventId);
      res.on("close", () => streams.delete(res));
      return;
    }
    if (req.headers.authorization !== "Bearer " + key) return json(res, 401);
    if (req.method === "POST" && url.pathname === "/api/events") {
      const scripted = fake.createAnswers.shift();
      if (scripted?.delayMs) await new Promise((r) => setTimeout(r, scripted.delayMs));
      if (scripted?.hold) await scripted.hold;
      if (scripted && scripted.status !== 201) return json(res, scripted.status, scripted.body);
      const id = `ev ${nextEvent++}/x`;
      const token = "acc+" + id;
      access.set(id, token);
      fake.created.push(id);
      return json(res, 201, { id, access: token, ...fake.eventFields });
    }
    if (parts[0] === "api" && parts[1] === "events" && parts.length >= 3) {
      const tail = parts.slice(3).join("/");
      if (req.method === "DELETE" && tail === "") return json(res, 204);
      if (req.method === "POST" && tail === "extend") return json(res, fake.extendAnswers.shift() ?? 200, { ok: true });
      if (req.method === "POST" && tail === "saved") return json(res, 200, { deleted: 1 });
      if (req.method === "POST" && tail === "describe") {
        const scripted = fake.describeAnswers.shift() ?? { status: 200, body: { description: "A described picture.", model: "vision-1", photosLeft: 6 } };
        return json(res, scripted.status, scripted.body);
      }
    }
    json(res, 404);
  };
  const server = options.tls ? createTlsServer({ key: options.tls.key, cert: options.tls.cert }, handle) : createServer(handle);

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://x");
    const speaker = url.searchParams.get("speaker");
    const refuse = (reason: string, status = 401) => {
      fake.refusals.push({ speaker, reason });
      socket.end(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\n\r\n`);
    };
    const match = /^\/api\/audio-in\/([^/]+)$/.exec(url.pathname);
    if (!match) return refuse("path", 404);
    const protocols = String(req.headers["sec-websocket-protocol"] ?? "")
      .split(",")
      .map((p) => p.trim())
      .filter(Boolean);
    if (!protocols.includes("presenter") || !protocols.includes("presenter." + key)) return refuse("subprotocols");
    if (fake.refuseSockets > 0) {
      fake.refuseSockets--;
      return refuse("scripted", 503);
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const s: AudioSocket = { speaker, eventId: decodeURIComponent(match[1]), protocols, protocol: ws.protocol, frames: 0, badFrames: 0, ws, closed: false };
      fake.sockets.push(s);
      ws.on("message", (data, isBinary) => {
        if (!isBinary) return;
        if ((data as Buffer).length === 960) s.frames++;
        else s.badFrames++;
      });
      ws.on("close", () => (s.closed = true));
      if (fake.autoReady) ws.send(JSON.stringify({ type: "session", state: "ready" }));
    });
  });

  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  fake.url = `${options.tls ? "https" : "http"}://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return fake;
}
