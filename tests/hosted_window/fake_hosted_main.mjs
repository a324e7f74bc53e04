// The page tests' fake hosted server as a child process of the real-window test, on 127.0.0.1:
// HTTPS and WSS with the test's certificate, behind a proxy that the program's web views and web
// requests use to reach the server by its host name. Only CONNECT to that host is carried, to the
// fake; anything else is refused and recorded.
//
// Arguments: --host <name> --cert <pem file> --key <pem file> --account-key <key>. Prints one JSON
// line {proxy, url} once listening, then answers JSON lines on standard input:
//   {"op":"state"}                       -> the server's record (requests, events, sockets, streams)
//   {"op":"caption","message":{...}}     -> a caption on the event's stream (next sequence id)
//   {"op":"send","speaker":..,"message":..} -> a text message on that side's audio socket
// and ends when standard input closes.
import { register } from "node:module";
import { createServer } from "node:http";
import { connect } from "node:net";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { parseArgs } from "node:util";

register("./ts_loader.mjs", import.meta.url);
const { startFakeHostedServer } = await import("../../apps/capture/web/e2e/fakeHostedServer.ts");

const { values: a } = parseArgs({
  options: { host: { type: "string" }, cert: { type: "string" }, key: { type: "string" }, "account-key": { type: "string" } },
});
const fake = await startFakeHostedServer(a["account-key"], {
  tls: { key: readFileSync(a.key, "utf8"), cert: readFileSync(a.cert, "utf8") },
});
const fakePort = Number(new URL(fake.url).port);

const tunnels = [];
const refused = [];
const proxy = createServer((req, res) => {
  // Plain requests through the proxy would leave this machine's fake: none are carried.
  refused.push({ method: req.method, target: req.url });
  res.writeHead(403).end();
});
proxy.on("connect", (req, client, head) => {
  const target = String(req.url);
  if (target !== `${a.host}:443`) {
    refused.push({ method: "CONNECT", target });
    client.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    return;
  }
  tunnels.push(target);
  const upstream = connect(fakePort, "127.0.0.1", () => {
    client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (head.length) upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  const end = () => {
    upstream.destroy();
    client.destroy();
  };
  upstream.on("error", end);
  client.on("error", end);
});
await new Promise((r) => proxy.listen(0, "127.0.0.1", r));

const say = (value) => process.stdout.write(JSON.stringify(value) + "\n");
say({ proxy: `http://127.0.0.1:${proxy.address().port}`, url: fake.url });

const state = () => ({
  created: fake.created,
  requests: fake.requests.map((r) => ({ method: r.method, path: r.path, authorization: r.authorization ?? null, body: r.body })),
  sockets: fake.sockets.map((s) => ({
    speaker: s.speaker, eventId: s.eventId, protocols: s.protocols, frames: s.frames, badFrames: s.badFrames, closed: s.closed,
  })),
  refusals: fake.refusals,
  streamConnections: fake.streamConnections,
  openStreams: fake.openStreams(),
  tunnels: tunnels.length,
  refused,
});

const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  let order;
  try {
    order = JSON.parse(line);
    if (order.op === "state") return say(state());
    if (order.op === "caption") fake.caption(order.message);
    else if (order.op === "send") fake.send(order.speaker, order.message);
    else throw new Error("unknown op " + order.op);
    say({ ok: true });
  } catch (error) {
    say({ error: String(error?.message ?? error) });
  }
});
lines.on("close", async () => {
  proxy.close();
  proxy.closeAllConnections?.();
  await fake.close();
  process.exit(0);
});
