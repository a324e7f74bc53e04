// A transcription gateway on 127.0.0.1 for the page tests: creates jobs, takes the file at the
// upload address it hands out, starts jobs, reports their state and serves their results. How a
// job behaves is scripted per file name; every request is recorded as it arrived on the wire.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface SeenRequest {
  method: string;
  /** The path and query exactly as sent (still percent-encoded). */
  rawPath: string;
  authorization?: string;
  contentType?: string;
  body: Buffer;
}

/** How the job of one file name behaves; a status other than 2xx answers {error} with it. */
export interface JobScript {
  create?: number;
  put?: number;
  /** Left unanswered until `release` when true. */
  holdPut?: boolean;
  start?: number | { status: string };
  /** What each status request answers, in turn (the last repeats); `hold` keeps the current one. */
  states?: ({ status: string; progress?: string; detectedLang?: string } | number)[];
  transcript?: number | string;
}

export interface FakeGateway {
  url: string;
  token: string;
  seen: SeenRequest[];
  /** The uploaded bytes and type, by job id. */
  uploads: Map<string, { bytes: Buffer; type?: string }>;
  script(filename: string, job: JobScript): void;
  /** Moves a job on to its next scripted state. */
  advance(jobId: string): void;
  /** Answers a held upload. */
  release(jobId: string): void;
  jobIdOf(filename: string): string | undefined;
  close(): Promise<void>;
}

export async function startFakeGateway(token = "gw-" + Math.random().toString(36).slice(2)): Promise<FakeGateway> {
  const scripts = new Map<string, JobScript>();
  const jobs = new Map<string, { filename: string; state: number }>();
  const held = new Map<string, ServerResponse>();
  const seen: SeenRequest[] = [];
  const uploads = new Map<string, { bytes: Buffer; type?: string }>();
  let next = 0;
  let url = "";

  const json = (res: ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { "content-type": "application/json" });
    res.end(JSON.stringify(body));
  };
  const refuse = (res: ServerResponse, status: number) => json(res, status, { error: `status ${status}` });

  const handle = (req: IncomingMessage, res: ServerResponse, s: SeenRequest) => {
    const [pathPart] = s.rawPath.split("?");
    const segments = pathPart.split("/").slice(1).map(decodeURIComponent);
    if (segments[0] === "upload" && segments.length === 2 && req.method === "PUT") {
      const id = segments[1];
      const script = scripts.get(jobs.get(id)?.filename ?? "") ?? {};
      if (script.put && script.put !== 200) return refuse(res, script.put);
      uploads.set(id, { bytes: s.body, type: s.contentType });
      if (script.holdPut) return void held.set(id, res);
      return json(res, 200, {});
    }
    if (segments[0] !== "api" || segments[1] !== "jobs") return refuse(res, 404);
    if (s.authorization !== `Bearer ${token}`) return json(res, 401, { error: "bad token" });
    if (req.method === "POST" && segments.length === 3 && segments[2] === "transcribe") {
      const { filename } = JSON.parse(s.body.toString("utf8"));
      const script = scripts.get(filename) ?? {};
      if (script.create && script.create !== 200) return refuse(res, script.create);
      // An id with a slash and a space: it must come back as one path segment.
      const id = `job ${++next}/x`;
      jobs.set(id, { filename, state: 0 });
      return json(res, 201, { jobId: id, uploadUrl: `${url}/upload/${encodeURIComponent(id)}?sig=abc` });
    }
    const job = jobs.get(segments[2] ?? "");
    if (!job) return refuse(res, 404);
    const script = scripts.get(job.filename) ?? {};
    if (req.method === "POST" && segments.length === 4 && segments[3] === "start") {
      const start = script.start ?? { status: "queued" };
      return typeof start === "number" ? refuse(res, start) : json(res, 202, start);
    }
    if (req.method === "GET" && segments.length === 3) {
      const states = script.states ?? [{ status: "done" }];
      const state = states[Math.min(job.state, states.length - 1)];
      return typeof state === "number" ? refuse(res, state) : json(res, 200, { jobId: segments[2], ...state });
    }
    if (req.method === "GET" && segments.length === 4 && segments[3] === "transcript.txt") {
      const t = script.transcript ?? `[00:00:01] Transcript of ${job.filename}\n`;
      if (typeof t === "number") return refuse(res, t);
      res.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
      return res.end(t);
    }
    refuse(res, 404);
  };

  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const s: SeenRequest = {
        method: req.method!, rawPath: req.url!, authorization: req.headers.authorization,
        contentType: req.headers["content-type"], body: Buffer.concat(chunks),
      };
      seen.push(s);
      handle(req, res, s);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    url,
    token,
    seen,
    uploads,
    script: (filename, job) => void scripts.set(filename, job),
    advance: (id) => {
      const job = jobs.get(id);
      if (job) job.state++;
    },
    release: (id) => {
      const res = held.get(id);
      held.delete(id);
      if (res) json(res, 200, {});
    },
    jobIdOf: (filename) => [...jobs].find(([, j]) => j.filename === filename)?.[0],
    close: () =>
      new Promise<void>((r) => {
        for (const res of held.values()) res.destroy();
        server.closeAllConnections();
        server.close(() => r());
      }),
  };
}
