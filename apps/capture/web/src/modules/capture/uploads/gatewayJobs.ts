// The transcription gateway's job operations. A job id comes from the gateway and goes into URL
// paths: it is percent-encoded as one path segment, so an id with "/", "?", "#" or ".." can never
// reach another path or carry a query.
import { http } from "../../../platform/plugins";

export const JSON_TIMEOUT_MS = 30_000;
export const START_TIMEOUT_MS = 120_000;

/** The upload's limit: 30 s, and one more second for every started 50,000 bytes of the file. */
export function putTimeoutMs(size: number): number {
  return JSON_TIMEOUT_MS + 1_000 * Math.ceil(size / 50_000);
}

export interface GatewayAnswer {
  status: number;
  text: string;
}

/** Sends one request and reads the whole answer; the shell's web-request plug-in in the program. */
export type GatewaySend = (request: {
  method: string;
  url: string;
  headers: [string, string][];
  body?: string | Uint8Array;
  timeoutMs: number;
}) => Promise<GatewayAnswer>;

export class GatewayTimeout extends Error {
  constructor(ms: number) {
    super(`no answer within ${ms} ms`);
    this.name = "GatewayTimeout";
  }
}

/** Through the shell: the answer is read completely within the time limit, else the request is cancelled. */
export const shellSend: GatewaySend = async ({ method, url, headers, body, timeoutMs }) => {
  let rid: number | null = null;
  let timedOut = false;
  const work = (async () => {
    const head =
      body instanceof Uint8Array
        ? await http.sendBytes({ method, url, headers }, body)
        : await http.send({ method, url, headers, body });
    rid = head.rid;
    if (timedOut) throw new GatewayTimeout(timeoutMs);
    const bytes = await http.readBody(head.rid);
    return { status: head.status, text: new TextDecoder().decode(bytes) };
  })();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      if (rid !== null) void http.cancel(rid).catch(() => undefined);
      reject(new GatewayTimeout(timeoutMs));
    }, timeoutMs);
  });
  try {
    return await Promise.race([work, limit]);
  } finally {
    clearTimeout(timer);
  }
};

/** The gateway address with its path replaced; its query and fragment are dropped. */
export function gatewayUrl(base: string, path: string): string {
  const url = new URL(base);
  url.pathname = path;
  url.search = "";
  url.hash = "";
  return url.toString();
}

/** "/api/jobs/{id}" with the id as one encoded segment, plus an optional tail of plain segments. */
export function jobPath(id: string, ...tail: string[]): string {
  return ["/api/jobs", encodeURIComponent(id), ...tail.map(encodeURIComponent)].join("/");
}

/** The three digits after "failed (" in an error's text; null when there are none. */
export function httpStatusOf(error: unknown): number | null {
  const text = error instanceof Error ? error.message : String(error);
  const m = /failed \((\d{3})\)/.exec(text);
  return m ? Number(m[1]) : null;
}

export interface JobStatus {
  jobId: string;
  status: string;
  progress: string;
  detectedLang: string | null;
  targets: string[];
  error: string | null;
}

const ok = (status: number) => status >= 200 && status <= 299;

function parseObject(text: string): Record<string, unknown> {
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

const asText = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

export class GatewayJobs {
  constructor(
    private readonly base: string,
    private readonly token: string,
    private readonly send: GatewaySend = shellSend,
  ) {}

  private auth(): [string, string] {
    return ["Authorization", "Bearer " + this.token];
  }

  async createJob(body: { filename: string; targetLanguages: string[]; sourceLang: string }): Promise<{ jobId: string; uploadUrl: string }> {
    const a = await this.send({
      method: "POST",
      url: gatewayUrl(this.base, "/api/jobs/transcribe"),
      headers: [this.auth(), ["Content-Type", "application/json"]],
      body: JSON.stringify(body),
      timeoutMs: JSON_TIMEOUT_MS,
    });
    if (!ok(a.status)) throw new Error(`create job failed (${a.status}) ${a.text}`);
    const o = parseObject(a.text);
    return { jobId: asText(o.jobId), uploadUrl: asText(o.uploadUrl) };
  }

  /** The file's bytes to the address the gateway handed out: no token, only the file's own type. */
  async putToSignedUrl(uploadUrl: string, bytes: Uint8Array, type: string): Promise<void> {
    const a = await this.send({
      method: "PUT",
      url: uploadUrl,
      headers: type ? [["Content-Type", type]] : [],
      body: bytes,
      timeoutMs: putTimeoutMs(bytes.length),
    });
    if (!ok(a.status)) throw new Error(`upload to GCS failed (${a.status})`);
  }

  async startJob(id: string): Promise<{ status: string }> {
    const a = await this.send({
      method: "POST",
      url: gatewayUrl(this.base, jobPath(id, "start")),
      headers: [this.auth()],
      timeoutMs: START_TIMEOUT_MS,
    });
    if (!ok(a.status)) throw new Error(`start job failed (${a.status})`);
    return { status: asText(parseObject(a.text).status) };
  }

  async getJobStatus(id: string): Promise<JobStatus> {
    const a = await this.send({ method: "GET", url: gatewayUrl(this.base, jobPath(id)), headers: [this.auth()], timeoutMs: JSON_TIMEOUT_MS });
    if (!ok(a.status)) throw new Error(`job status failed (${a.status})`);
    const o = parseObject(a.text);
    return {
      jobId: typeof o.jobId === "string" ? o.jobId : id,
      status: typeof o.status === "string" ? o.status : "failed",
      progress: typeof o.progress === "string" ? o.progress : "",
      detectedLang: typeof o.detectedLang === "string" ? o.detectedLang : null,
      targets: Array.isArray(o.targets) ? o.targets.filter((t): t is string => typeof t === "string") : [],
      error: typeof o.error === "string" ? o.error : null,
    };
  }

  async fetchJobResultText(id: string, name: string): Promise<string> {
    const a = await this.send({ method: "GET", url: gatewayUrl(this.base, jobPath(id, name)), headers: [this.auth()], timeoutMs: JSON_TIMEOUT_MS });
    if (!ok(a.status)) throw new Error(`result ${name} failed (${a.status})`);
    return a.text;
  }
}
