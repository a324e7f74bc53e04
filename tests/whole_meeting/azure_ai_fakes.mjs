// Stand-ins for the Azure AI services a meeting uses, on one HTTPS port of 127.0.0.1 reached
// under the service's real host names: the realtime transcription WebSocket and chat completions
// (summaries and image descriptions). Written from the wire as the program speaks it.
// Usage: node azure_ai_fakes.mjs '<json config>'
//   wsModule      path of the ws package's wrapper.mjs
//   key, cert     PEM files of the server certificate
//   texts         {languageCode: [sentence, ...]}: what a side "says", taken in turn, one per
//                 flush that carried speech; the side is told apart by its set-up's language
//   summary       the text every summary request gets
//   description   the text every image description request gets
// Prints one JSON line per happening: listening {port}, live {language, text, at}, chat {kind}.
// A JSON line {texts} on standard input replaces the sentences and starts their turns afresh (the
// next meeting's script). Ends when standard input closes.
import https from 'node:https';
import { readFileSync } from 'node:fs';

const config = JSON.parse(process.argv[2]);
const { WebSocketServer } = await import(config.wsModule);
const say = (event) => process.stdout.write(JSON.stringify({ ...event, at: Date.now() }) + '\n');
const turns = {};

// Speech is any 100 ms with a sample beyond the noise floor of the private sound server.
function loud(base64) {
  const bytes = Buffer.from(base64, 'base64');
  for (let i = 0; i + 1 < bytes.length; i += 2) if (Math.abs(bytes.readInt16LE(i)) > 600) return true;
  return false;
}

const server = https.createServer({ key: readFileSync(config.key), cert: readFileSync(config.cert) }, (req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    if (req.method !== 'POST' || !req.url.includes('/chat/completions')) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{"error":{"code":"NotFound"}}');
      return;
    }
    let image = false;
    try {
      image = JSON.stringify(JSON.parse(body).messages).includes('"image_url"');
    } catch {
      res.writeHead(400, { 'content-type': 'application/json' });
      res.end('{"error":{"code":"BadRequest"}}');
      return;
    }
    say({ event: 'chat', kind: image ? 'description' : 'summary', authorization: !!req.headers.authorization });
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ choices: [{ index: 0, finish_reason: 'stop',
      message: { role: 'assistant', content: image ? config.description : config.summary } }] }));
  });
});

const wss = new WebSocketServer({ server });
wss.on('connection', (socket) => {
  let language = null;
  let speech = false;
  socket.on('message', (data, binary) => {
    if (binary) return;
    let message;
    try { message = JSON.parse(data.toString()); } catch { return; }
    if (language === null) {
      language = message?.session?.input_audio_transcription?.language ?? '';
      say({ event: 'setup', language });
      socket.send(JSON.stringify({ type: 'session.updated', session: { input_audio_sampling_rate: 16000,
        input_audio_transcription: { model: message?.session?.input_audio_transcription?.model }, turn_detection: null } }));
      return;
    }
    if (message.type === 'input_audio_buffer.append') speech ||= loud(message.audio ?? '');
    if (message.type === 'input_audio_buffer.clear') speech = false;
    if (message.type !== 'input_audio_buffer.commit' || !speech) return;
    speech = false;
    const list = config.texts[language] ?? [];
    if (list.length === 0) return;
    const n = turns[language] = (turns[language] ?? 0) + 1;
    const text = list[(n - 1) % list.length];
    say({ event: 'live', language, text });
    socket.send(JSON.stringify({ type: 'conversation.item.input_audio_transcription.completed', transcript: ` ${text}\n` }));
  });
});

server.listen(0, '127.0.0.1', () => say({ event: 'listening', port: server.address().port }));
let pending = '';
process.stdin.on('data', (chunk) => {
  pending += chunk;
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, at);
    pending = pending.slice(at + 1);
    try {
      config.texts = JSON.parse(line).texts ?? config.texts;
      for (const key of Object.keys(turns)) delete turns[key];
      say({ event: 'script' });
    } catch {
      say({ event: 'bad-script' });
    }
  }
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
