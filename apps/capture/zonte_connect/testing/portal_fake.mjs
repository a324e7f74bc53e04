// A stand-in for the hosted account's website in the connect tests: HTTPS on 127.0.0.1 with a
// certificate for the website's host name that the test made.
// Usage: node portal_fake.mjs '<json config>'
//   key, cert       PEM files of the server certificate
//   decline         answer the connect page by redirecting back with error=access_denied
//   tokenStatus     status of the token answer (default 200)
//   tokenBody       body of the token answer (default {"access_token": accessToken})
//   accessToken     the key handed out
//   tokenDelayMs    hold the token answer this long
// Prints one JSON line per happening: listening {port}, connect {query}, token {form, origin, portal}.
import https from 'node:https';
import { readFileSync } from 'node:fs';

const config = JSON.parse(process.argv[2]);
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const server = https.createServer(
  { key: readFileSync(config.key), cert: readFileSync(config.cert) },
  (req, res) => {
    const url = new URL(req.url, 'https://portal');
    if (req.method === 'GET' && url.pathname === '/connect') {
      say({ event: 'connect', query: [...url.searchParams.entries()] });
      const back = new URL(url.searchParams.get('redirect_uri'));
      back.searchParams.set('state', url.searchParams.get('state'));
      if (config.decline) back.searchParams.set('error', 'access_denied');
      else back.searchParams.set('code', 'code-1');
      res.writeHead(302, { Location: back.toString() });
      res.end();
      return;
    }
    if (req.method === 'POST' && url.pathname === '/api/connect/token') {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        say({ event: 'token', form: [...new URLSearchParams(body).entries()], origin: req.headers.origin ?? null,
              portal: req.headers['x-portal-request'] ?? null });
        const answer = () => {
          res.writeHead(config.tokenStatus ?? 200, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify(config.tokenBody ?? { access_token: config.accessToken, token_type: 'Bearer' }));
        };
        setTimeout(answer, config.tokenDelayMs ?? 0);
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });

server.listen(0, '127.0.0.1', () => say({ event: 'listening', port: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
