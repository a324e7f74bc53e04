// A scripted HTTPS server for tests of outside calls, on 127.0.0.1 with a certificate the test
// made. It answers requests with the scripted replies in turn (then with the fallback) and
// reports every request on stdout as one JSON line.
// Usage: node https_fake.mjs '<json config>'
//   key, cert   PEM files of the server certificate
//   replies     [{status, headers, body, bodyBytes, delayMs, stallAfterBytes, chunked,
//               waitForRequests}] in order
//   fallback    the reply once `replies` is used up (default: 500 with an empty body)
// A reply: `body` is sent as given (text); `bodyBytes` sends that many "x" instead; `delayMs`
// holds the answer back; `stallAfterBytes` sends the head and that many body bytes of a longer
// announced body, then never another byte; `chunked` sends the body without a length;
// `waitForRequests` holds the answer until that many requests have arrived in all.
//   changeFile  {path, at, text}: once, when the first request's head has arrived and before its
//               body is read, writes `text` over the bytes of `path` at offset `at` (a file that
//               changes while it is being sent)
// Lines: {"event":"listening","port"}, {"event":"request","n","method","path","headers",
// "bodyLength","bodyMd5","body"}, {"event":"aborted","n","received"}.
import https from 'node:https';
import { createHash } from 'node:crypto';
import { closeSync, openSync, readFileSync, writeSync } from 'node:fs';

const config = JSON.parse(process.argv[2]);
const replies = [...(config.replies ?? [])];
const fallback = config.fallback ?? { status: 500, body: '' };
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');
let count = 0;

function answer(res, reply) {
  const headers = { ...(reply.headers ?? {}) };
  let body = reply.body ?? '';
  if (reply.bodyBytes !== undefined) body = 'x'.repeat(reply.bodyBytes);
  const bytes = Buffer.from(body, 'utf8');
  if (reply.stallAfterBytes !== undefined) {
    headers['content-length'] = String(bytes.length);
    res.writeHead(reply.status ?? 200, headers);
    res.write(bytes.subarray(0, reply.stallAfterBytes));
    return;  // the rest never comes
  }
  if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type')) {
    headers['content-type'] = 'application/json; charset=utf-8';
  }
  res.writeHead(reply.status ?? 200, headers);
  if (reply.chunked) {
    res.write(bytes);
    res.end();
  } else {
    res.end(bytes);
  }
}

const held = [];
function release() {
  for (const entry of held.splice(0)) {
    if (count >= entry.reply.waitForRequests) answer(entry.res, entry.reply);
    else held.push(entry);
  }
}

const server = https.createServer(
  { key: readFileSync(config.key), cert: readFileSync(config.cert) },
  (req, res) => {
    const n = ++count;
    if (n === 1 && config.changeFile) {
      const fd = openSync(config.changeFile.path, 'r+');
      writeSync(fd, Buffer.from(config.changeFile.text, 'utf8'), 0, undefined, config.changeFile.at);
      closeSync(fd);
    }
    const chunks = [];
    let received = 0;
    req.on('data', (chunk) => { chunks.push(chunk); received += chunk.length; });
    // The client went away before the whole answer was sent (or before its body was complete).
    res.on('close', () => { if (!res.writableFinished) say({ event: 'aborted', n, received }); });
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      say({
        event: 'request', n, method: req.method, path: req.url, headers: req.headers,
        bodyLength: body.length,
        bodyMd5: createHash('md5').update(body).digest('base64'),
        body: body.length <= (1 << 20) ? body.toString('utf8') : null,
      });
      const reply = replies.length > 0 ? replies.shift() : fallback;
      if (reply.waitForRequests) held.push({ res, reply });
      else if (reply.delayMs) setTimeout(() => answer(res, reply), reply.delayMs);
      else answer(res, reply);
      release();
    });
  });
server.on('clientError', () => {});

server.listen(0, '127.0.0.1', () => say({ event: 'listening', port: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
