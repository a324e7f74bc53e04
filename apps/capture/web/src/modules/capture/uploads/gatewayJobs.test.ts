// The gateway job client against a fake gateway on 127.0.0.1 that records each request as it
// arrived on the wire.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { GatewayJobs, GatewayTimeout, gatewayUrl, httpStatusOf, putTimeoutMs, type GatewaySend } from "./gatewayJobs";

interface Seen {
  method: string;
  rawPath: string;
  authorization?: string;
  contentType?: string;
  body: string;
  bytes: Buffer;
}

let server: Server;
let base: string;
const seen: Seen[] = [];
let script: (s: Seen) => { status: number; body?: unknown; delayMs?: number } = () => ({ status: 200, body: {} });

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const bytes = Buffer.concat(chunks);
      const s: Seen = {
        method: req.method!, rawPath: req.url!, authorization: req.headers.authorization, contentType: req.headers["content-type"],
        body: bytes.toString("utf8"), bytes,
      };
      seen.push(s);
      const a = script(s);
      setTimeout(() => {
        res.writeHead(a.status, { "content-type": typeof a.body === "string" ? "text/plain" : "application/json" });
        res.end(typeof a.body === "string" ? a.body : JSON.stringify(a.body ?? {}));
      }, a.delayMs ?? 0);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/ignored/path?q=1#f`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

/** The same contract as the shell's plug-in, over the test process's own fetch. */
const nodeSend: GatewaySend = async ({ method, url, headers, body, timeoutMs }) => {
  const res = await fetch(url, { method, headers, body: body as BodyInit | undefined, signal: AbortSignal.timeout(timeoutMs) }).catch((e) => {
    throw e?.name === "TimeoutError" ? new GatewayTimeout(timeoutMs) : e;
  });
  return { status: res.status, text: await res.text() };
};

describe("gateway jobs", () => {
  it("sends each operation to its path with the token, and keeps an awkward job id inside one path segment", async () => {
    seen.length = 0;
    script = (s) =>
      s.rawPath === "/api/jobs/transcribe"
        ? { status: 201, body: { jobId: "j/../../admin?x=1#y", uploadUrl: "http://127.0.0.1/up" } }
        : s.rawPath.endsWith("/start")
          ? { status: 202, body: { status: "queued" } }
          : s.rawPath.endsWith("/transcript.txt")
            ? { status: 200, body: "Hello there" }
            : { status: 200, body: { status: "running", progress: "42%", detectedLang: "en" } };
    const jobs = new GatewayJobs(base, "tok-1", nodeSend);
    const created = await jobs.createJob({ filename: "Interview.M4A", targetLanguages: [], sourceLang: "auto" });
    expect(created).toEqual({ jobId: "j/../../admin?x=1#y", uploadUrl: "http://127.0.0.1/up" });
    expect(await jobs.startJob(created.jobId)).toEqual({ status: "queued" });
    expect(await jobs.getJobStatus(created.jobId)).toEqual({
      jobId: created.jobId, status: "running", progress: "42%", detectedLang: "en", targets: [], error: null,
    });
    expect(await jobs.fetchJobResultText(created.jobId, "transcript.txt")).toBe("Hello there");
    const enc = "j%2F..%2F..%2Fadmin%3Fx%3D1%23y";
    expect(seen.map((s) => [s.method, s.rawPath, s.authorization])).toEqual([
      ["POST", "/api/jobs/transcribe", "Bearer tok-1"],
      ["POST", `/api/jobs/${enc}/start`, "Bearer tok-1"],
      ["GET", `/api/jobs/${enc}`, "Bearer tok-1"],
      ["GET", `/api/jobs/${enc}/transcript.txt`, "Bearer tok-1"],
    ]);
    expect(seen[0].contentType).toBe("application/json");
    expect(JSON.parse(seen[0].body)).toEqual({ filename: "Interview.M4A", targetLanguages: [], sourceLang: "auto" });
  });

  it("fills a sparse status answer with its defaults", async () => {
    script = () => ({ status: 200, body: {} });
    expect(await new GatewayJobs(base, "t", nodeSend).getJobStatus("a b")).toEqual({
      jobId: "a b", status: "failed", progress: "", detectedLang: null, targets: [], error: null,
    });
  });

  it("words failures so their status can be read back, and a timeout has none", async () => {
    const jobs = new GatewayJobs(base, "t", nodeSend);
    const cases: [() => Promise<unknown>, number, string][] = [
      [() => jobs.createJob({ filename: "a", targetLanguages: [], sourceLang: "auto" }), 401, "create job failed (401) nope"],
      [() => jobs.startJob("x"), 404, "start job failed (404)"],
      [() => jobs.getJobStatus("x"), 503, "job status failed (503)"],
      [() => jobs.fetchJobResultText("x", "summary_en.txt"), 404, "result summary_en.txt failed (404)"],
    ];
    for (const [call, status, text] of cases) {
      script = () => ({ status, body: "nope" });
      const error = (await call().catch((e: unknown) => e)) as Error;
      expect(error.message).toBe(text);
      expect(httpStatusOf(error)).toBe(status);
    }
    script = () => ({ status: 200, body: {}, delayMs: 500 });
    const slow: GatewaySend = (r) => nodeSend({ ...r, timeoutMs: 50 });
    const timeout = await new GatewayJobs(base, "t", slow).getJobStatus("x").catch((e) => e);
    expect(timeout).toBeInstanceOf(GatewayTimeout);
    expect(httpStatusOf(timeout)).toBeNull();
  });

  it("puts the file's bytes to the signed address as they are, without the token, typed only when the file has a type", async () => {
    const bytes = Uint8Array.from([0, 255, 13, 10, 0x49, 0x44, 0x33, 128]);
    const jobs = new GatewayJobs(base, "secret-token", nodeSend);
    const signed = base.replace(/\/ignored.*$/, "/bucket/obj?X-Sig=a%2Fb");
    for (const [type, expected] of [["audio/mp4", "audio/mp4"], ["", undefined]] as const) {
      seen.length = 0;
      script = () => ({ status: 200, body: "" });
      await jobs.putToSignedUrl(signed, bytes, type);
      // Only what reached the bucket: the request an earlier case gave up on may arrive late.
      const put = seen.filter((s) => s.rawPath.startsWith("/bucket/"));
      expect(put).toHaveLength(1);
      expect(put[0].method).toBe("PUT");
      expect(put[0].rawPath).toBe("/bucket/obj?X-Sig=a%2Fb");
      expect(put[0].authorization).toBeUndefined();
      expect(put[0].contentType).toBe(expected);
      expect([...put[0].bytes]).toEqual([...bytes]);
    }
    script = () => ({ status: 403, body: "denied" });
    const refused = (await jobs.putToSignedUrl(signed, bytes, "audio/mp4").catch((e) => e)) as Error;
    expect(refused.message).toBe("upload to GCS failed (403)");
    // The limit: 30 s plus a second for every started 50,000 bytes.
    expect([0, 1, 50_000, 50_001, 1_000_000].map(putTimeoutMs)).toEqual([30_000, 31_000, 31_000, 32_000, 50_000]);
  });

  it("replaces the address's own path, query and fragment", () => {
    expect(gatewayUrl("https://gw.example:8443/base/x?k=v#h", "/api/jobs/transcribe")).toBe("https://gw.example:8443/api/jobs/transcribe");
  });
});
