// A stand-in identity provider for the sign-in tests: oauth2-mock-server behind Google's or
// Microsoft's endpoint paths, over HTTPS on 127.0.0.1 with a certificate the test made.
// Usage: node fake_idp.mjs '<json config>'
//   modulePath      path of oauth2-mock-server's dist/index.mjs
//   key, cert       PEM files of the server certificate
//   flavor          "google" | "microsoft"
//   tenant          the tenant id in Microsoft's paths
//   claims          members added to every token the server signs (hd, email_verified, tid, ...)
//   authorizeError  redirect back with this "error" instead of a code
//   tokenReplies    [{status, body}] replacing the next token answers in turn
//   delayMs         hold every token request this long before answering
//   holdTokens      hold the first n token requests until a line "release" arrives on standard input
//   redirectTo      answer token requests with a 302 to this URL
// Prints one JSON line per happening on stdout: listening {port}, authorize {query}, held (a token
// request waits for "release"), released (after each "release"), token {form}.
import https from 'node:https';
import { readFileSync } from 'node:fs';

const config = JSON.parse(process.argv[2]);
const { OAuth2Issuer, OAuth2Service } = await import(config.modulePath);

const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const endpoints = config.flavor === 'microsoft'
  ? { authorize: `/${config.tenant}/oauth2/v2.0/authorize`, token: `/${config.tenant}/oauth2/v2.0/token` }
  : { authorize: '/o/oauth2/v2/auth', token: '/token' };

const issuer = new OAuth2Issuer();
await issuer.keys.generate('RS256');
const service = new OAuth2Service(issuer, endpoints);
const replies = [...(config.tokenReplies ?? [])];
const held = [];
let holding = config.holdTokens ?? 0;

service.on('beforeTokenSigning', (token) => {
  Object.assign(token.payload, config.claims ?? {});
});
service.on('beforeAuthorizeRedirect', (redirect) => {
  if (config.authorizeError) {
    redirect.url.searchParams.delete('code');
    redirect.url.searchParams.set('error', config.authorizeError);
  }
});
service.on('beforeResponse', (response, req) => {
  say({ event: 'token', contentType: req.headers['content-type'], form: Object.entries(req.body) });
  const next = replies.shift();
  if (next) {
    response.statusCode = next.status;
    response.body = next.body;
  }
});

const server = https.createServer(
  { key: readFileSync(config.key), cert: readFileSync(config.cert) },
  (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    if (req.method === 'GET' && url.pathname === endpoints.authorize) {
      say({ event: 'authorize', query: [...url.searchParams.entries()] });
    }
    if (req.method === 'POST' && url.pathname === endpoints.token) {
      if (config.redirectTo) {
        res.writeHead(302, { Location: config.redirectTo });
        res.end();
        return;
      }
      if (holding > 0) {
        holding -= 1;
        held.push(() => service.requestHandler(req, res));
        say({ event: 'held' });
        return;
      }
      if (config.delayMs) {
        setTimeout(() => service.requestHandler(req, res), config.delayMs);
        return;
      }
    }
    service.requestHandler(req, res);
  });

server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  issuer.url = `https://127.0.0.1:${port}`;
  say({ event: 'listening', port });
});
let input = '';
process.stdin.on('data', (chunk) => {
  input += chunk;
  for (let nl; (nl = input.indexOf('\n')) >= 0; input = input.slice(nl + 1)) {
    if (input.slice(0, nl) !== 'release') continue;
    held.splice(0).forEach((answer) => answer());
    say({ event: 'released' });
  }
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
