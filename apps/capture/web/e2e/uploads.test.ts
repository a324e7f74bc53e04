// Recordings sent for transcription from the Upload tab, against a fake gateway on 127.0.0.1: the
// page's web requests (the file's bytes included) go out from this process as the shell sends
// them, the meeting folder is the fake host's in-memory Documents folder.
import { afterEach, describe, expect, it } from "vitest";
import { openPage, startAnswers, untilWithin, usePages, webRequests, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { startFakeGateway, type FakeGateway } from "./fakeGateway";

let gw: FakeGateway;
// Registered before the pages' own, so it runs after each test's pages are closed.
afterEach(async () => {
  await gw?.close();
});
const suite = usePages();
const { open } = suite;

const syncOn = { configured: true, signedIn: true, latched: null, account: "acct", container: "meetings" };

async function uploadPage(options: { token?: string; account?: boolean } = {}) {
  gw = await startFakeGateway();
  const answers: FakeConfig["answers"] = {
    ...startAnswers,
    ai_status_get: { result: { ready: true, account: options.account ?? false } },
    gateway_token_get: { result: options.token ?? gw.token },
    storage_sync_status: { result: syncOn },
    storage_sync_sweep: { result: { status: "synced", uploaded: 0, failed: 0, code: null } },
    storage_sync_folder: { result: { status: "synced", uploaded: 3, failed: 0, code: null } },
  };
  const serverUrl = gw.url + "/ignored?x=1";
  const p = await openPage(suite.browser, suite.server.url, { answers }, {
    beforeGoto: async (page) => {
      await page.addInitScript((u) => localStorage.setItem("zonte-capture.serverUrl", u), serverUrl);
    },
  });
  open.push(p);
  await p.page.exposeFunction("__zonteHttp", webRequests());
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__engine !== undefined);
  return p;
}

async function toUploadTab(p: OpenPage) {
  await p.page.getByRole("button", { name: "Start meeting" }).click();
  await p.page.getByRole("tab", { name: "Upload a file" }).click();
  await p.page.getByTestId("upload-tab").waitFor();
}

const until = untilWithin(20_000, 50);

const audio = (name: string, size = 3000) => {
  // Every byte value, NUL and 0xFF included, so nothing may pass through a text form on the way.
  const buffer = Buffer.alloc(size);
  for (let i = 0; i < size; i++) buffer[i] = (i * 7 + 3) & 0xff;
  return { name, mimeType: "audio/mp4", buffer };
};

const choose = (p: OpenPage, file: ReturnType<typeof audio>) => p.page.getByTestId("upload-picker").setInputFiles(file);
const row = (p: OpenPage, filename: string) => p.page.getByTestId("upload-job").filter({ hasText: filename });
const stateOf = (p: OpenPage, filename: string) => row(p, filename).getByTestId("upload-job-state");
const uploadTrace = (p: OpenPage) =>
  p.page.evaluate(() => window.__engine!.trace.filter((r) => r.type === "upload").map((r) => r.data));
const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
const docBytes = (p: OpenPage, path: string) =>
  p.page.evaluate((x) => (window as any).__fake.readDocBytes(x) as string | null, path);
const folders = (p: OpenPage, prefix: string) =>
  p.page.evaluate((x) => (window as any).__fake.docNames(x) as string[], "Zonte/events/" + prefix);

describe("upload jobs", () => {
  it("sends a recording: a new folder, the bytes to the signed address, start, polls to done, the results and a storage sync", async () => {
    const p = await uploadPage();
    gw.script("Interview.M4A", {
      states: [{ status: "transcribing", progress: "40%", detectedLang: "no" }, { status: "done", detectedLang: "no" }],
    });
    await toUploadTab(p);
    const tab = p.page.getByTestId("upload-tab");
    const transcribe = p.page.getByTestId("upload-transcribe");
    expect(await transcribe.isDisabled()).toBe(true);
    expect(await transcribe.getAttribute("title")).toBe("Choose an audio file first");
    await tab.getByText("not filed yet — choose an audio file").waitFor();

    // The title and date follow the chosen file until the user types over them.
    await choose(p, audio("Draft.mp3"));
    const title = tab.getByPlaceholder("Untitled recording");
    const date = tab.getByPlaceholder("+ when was it?");
    expect(await title.inputValue()).toBe("Draft");
    expect(await date.inputValue()).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
    await title.fill("Board review");
    await choose(p, audio("Other.mp3"));
    expect(await title.inputValue()).toBe("Board review");
    // Removing the file empties what it filled in, and only that.
    await p.page.getByRole("button", { name: "Remove file" }).click();
    expect([await title.inputValue(), await date.inputValue()]).toEqual(["Board review", ""]);
    await title.fill("");
    await choose(p, audio("Interview.M4A"));
    expect(await title.inputValue()).toBe("Interview");
    await date.fill("2026-03-02 14:30");
    await tab.getByPlaceholder("+ who was there?").fill("Kari, Ola");
    await tab.getByPlaceholder("+ what's it about?").fill("Hiring");
    await tab.getByPlaceholder("Anything to keep with the recording.").fill("Bring the slides");
    await tab.getByLabel("Spoken language").selectOption("no");
    await tab.getByText("filed with the recording at transcribe · can't be changed after").waitFor();
    await transcribe.click();

    await until(() => gw.jobIdOf("Interview.M4A") !== undefined, "the job created");
    const id = gw.jobIdOf("Interview.M4A")!;
    await stateOf(p, "Interview.M4A").getByText("40%").waitFor({ timeout: 20_000 });
    // The form is cleared once the job is on its way.
    expect(await title.inputValue()).toBe("");
    await p.page.getByRole("button", { name: "Choose audio file" }).waitFor();

    const enc = encodeURIComponent(id);
    const seen = gw.seen.map((s) => [s.method, s.rawPath.split("?")[0], s.authorization ?? null]);
    expect(seen.slice(0, 3)).toEqual([
      ["POST", "/api/jobs/transcribe", `Bearer ${gw.token}`],
      ["PUT", `/upload/${enc}`, null],
      ["POST", `/api/jobs/${enc}/start`, `Bearer ${gw.token}`],
    ]);
    expect(seen[3]).toEqual(["GET", `/api/jobs/${enc}`, `Bearer ${gw.token}`]);
    expect(JSON.parse(gw.seen[0].body.toString())).toEqual({ filename: "Interview.M4A", targetLanguages: [], sourceLang: "no" });
    const sent = audio("Interview.M4A").buffer;
    expect(gw.uploads.get(id)!.type).toBe("audio/mp4");
    expect(gw.uploads.get(id)!.bytes.equals(sent)).toBe(true);

    // The folder was made before the upload: the recording as it was chosen, its metadata and notes.
    const [folder] = (await folders(p, "interview_")).map((f) => f.split("/")[2]);
    expect(folder).toMatch(/^interview_\d{4}-\d{2}-\d{2}_\d{6}$/);
    const dir = `Zonte/events/${folder}`;
    expect(Buffer.from((await docBytes(p, `${dir}/audio_source.m4a`))!, "base64").equals(sent)).toBe(true);
    const startedAt = await p.page.evaluate(() => new Date(2026, 2, 2, 14, 30).toISOString());
    expect(JSON.parse((await doc(p, `${dir}/meeting.json`))!)).toEqual({
      schemaVersion: 2, name: "Interview", participants: "Kari, Ola", topic: "Hiring", startedAt,
      source: "file-upload", recordedBy: "zonte-open",
    });
    expect(await doc(p, `${dir}/notes.txt`)).toMatch(/^\[\d{2}:\d{2}:\d{2}\] Bring the slides\n$/);
    expect(await doc(p, `${dir}/transcript.txt`)).toBeNull();

    gw.advance(id);
    await stateOf(p, "Interview.M4A").getByText("done").waitFor({ timeout: 20_000 });
    await row(p, "Interview.M4A").getByRole("button", { name: "Open folder ↗" }).waitFor();
    expect(await doc(p, `${dir}/transcript.txt`)).toBe("[00:00:01] Transcript of Interview.M4A\n");
    await until(async () => (await p.calls("storage_sync_folder")).length === 1, "the folder synced");
    expect((await p.calls("storage_sync_folder"))[0].args).toEqual({ folder });
    expect((await uploadTrace(p)).map((r) => [r.step, r.ok ?? null])).toEqual([
      ["submit", null], ["create", true], ["put", true], ["start", true], ["done", true],
    ]);
    const saved = await p.page.evaluate(() => JSON.parse(localStorage.getItem("zonte-capture.uploadJobs")!));
    expect(saved).toEqual([{
      id, filename: "Interview.M4A", folderName: folder, targets: [], sourceLang: "no", status: "done", progress: "done",
      detectedLang: "no", error: null, source: "file-upload", syncKind: "meeting",
    }]);
    expect(p.pageErrors).toEqual([]);
  }, 120_000);

  it("shows each failure with its reason's text; a refused create keeps the form", async () => {
    const p = await uploadPage();
    await toUploadTab(p);
    const tab = p.page.getByTestId("upload-tab");
    const title = tab.getByPlaceholder("Untitled recording");

    gw.script("refused.mp3", { create: 401 });
    await choose(p, audio("refused.mp3"));
    await p.page.getByTestId("upload-transcribe").click();
    await stateOf(p, "refused.mp3").getByText("the upload was refused — check the setup in Settings").waitFor();
    expect(await title.inputValue()).toBe("refused");
    await p.page.getByRole("button", { name: "refused.mp3" }).waitFor();
    expect(gw.seen.filter((s) => s.method === "PUT")).toEqual([]);

    const cases: [string, Parameters<FakeGateway["script"]>[1], string][] = [
      ["putfail.mp3", { put: 403 }, "failed — try again"],
      ["never.mp3", { start: 500, states: [{ status: "uploading" }] }, "the server never started this job — start it again"],
      ["gone.mp3", { states: [404] }, "the server has no record of this job"],
      ["denied.mp3", { states: [403] }, "the upload was refused — check the setup in Settings"],
      ["lost.mp3", { states: [{ status: "done" }], transcript: 404 }, "the server no longer has the transcript"],
      ["broken.mp3", { states: [{ status: "failed", progress: "decoder error" }] }, "failed — try again"],
    ];
    // All sent before any is waited for: their status polls share the rounds.
    for (const [name, script] of cases) {
      gw.script(name, script);
      await choose(p, audio(name));
      expect(await title.inputValue(), name).toBe(name.replace(/\.mp3$/, ""));
      await p.page.getByTestId("upload-transcribe").click();
      // Every one of these gets past create, so the form is cleared.
      await until(async () => (await title.inputValue()) === "", `${name}: form cleared`);
    }
    for (const [name, , text] of cases) await stateOf(p, name).getByText(text, { exact: true }).waitFor({ timeout: 20_000 });
    const trace = await uploadTrace(p);
    const failed = (step: string) => trace.filter((r) => r.step === step && r.ok === false);
    expect(failed("create")).toEqual([{ step: "create", jobId: expect.stringMatching(/^local-/), ok: false, httpStatus: 401, reason: "unauthorized" }]);
    // A refused upload to the signed address is not the gateway refusing the token.
    expect(failed("put")).toEqual([{ step: "put", jobId: gw.jobIdOf("putfail.mp3"), ok: false, httpStatus: 403, reason: null }]);
    expect(failed("start")).toEqual([{ step: "start", jobId: gw.jobIdOf("never.mp3"), ok: false, httpStatus: 500, pending: true }]);
    expect(failed("fetch").map((r) => r.reason)).toEqual(["result-missing"]);
    expect(failed("status").map((r) => [r.jobId, r.reason ?? null])).toEqual(
      expect.arrayContaining([
        [gw.jobIdOf("never.mp3"), "not-started"],
        [gw.jobIdOf("gone.mp3"), "unknown-job"],
        [gw.jobIdOf("denied.mp3"), "unauthorized"],
        [gw.jobIdOf("broken.mp3"), null],
      ]),
    );
    // A finished job is never asked about again.
    const polls = gw.seen.filter((s) => s.method === "GET" && s.rawPath === `/api/jobs/${encodeURIComponent(gw.jobIdOf("gone.mp3")!)}`).length;
    await new Promise((r) => setTimeout(r, 2_500));
    expect(gw.seen.filter((s) => s.method === "GET" && s.rawPath === `/api/jobs/${encodeURIComponent(gw.jobIdOf("gone.mp3")!)}`)).toHaveLength(polls);
  }, 120_000);

  it("keeps the list across a reload: a job caught uploading is interrupted, a job at the gateway is polled to done", async () => {
    const p = await uploadPage();
    await toUploadTab(p);
    gw.script("held.mp3", { holdPut: true });
    gw.script("slow.mp3", { states: [{ status: "transcribing", progress: "10%" }, { status: "done" }] });
    await choose(p, audio("slow.mp3"));
    await p.page.getByTestId("upload-transcribe").click();
    await stateOf(p, "slow.mp3").getByText("10%").waitFor({ timeout: 20_000 });
    await choose(p, audio("held.mp3"));
    await p.page.getByTestId("upload-transcribe").click();
    await until(() => gw.uploads.has(gw.jobIdOf("held.mp3") ?? ""), "the held upload");
    await stateOf(p, "held.mp3").getByText("uploading").waitFor();
    await p.page.getByRole("button", { name: "Sending…" }).waitFor();

    await p.page.reload();
    await p.page.getByRole("heading", { name: "Home" }).waitFor();
    // Home lists the newest unfinished job of each folder.
    const card = p.page.getByTestId("processing-card");
    await card.getByText("slow.mp3").waitFor();
    expect(await card.getByTestId("processing-job").allTextContents()).toEqual(["slow.mp3 10%"]);
    await toUploadTab(p);
    await stateOf(p, "held.mp3").getByText("Zonte closed before the upload finished — start it again").waitFor();
    await stateOf(p, "slow.mp3").getByText("10%").waitFor();
    gw.advance(gw.jobIdOf("slow.mp3")!);
    await stateOf(p, "slow.mp3").getByText("done").waitFor({ timeout: 20_000 });
    expect(await p.page.getByTestId("upload-job").allTextContents()).toEqual([
      "held.mp3Zonte closed before the upload finished — start it again",
      "slow.mp3doneOpen folder ↗",
    ]);
  });

  it("without a token the tab asks for the setup and sends nothing", async () => {
    const p = await uploadPage({ token: "" });
    await toUploadTab(p);
    await choose(p, audio("a.mp3"));
    const transcribe = p.page.getByTestId("upload-transcribe");
    expect(await transcribe.isDisabled()).toBe(true);
    expect(await transcribe.getAttribute("title")).toBe("Set the server and token in Settings first");
    await p.page.getByTestId("upload-tab").getByRole("button", { name: "Settings" }).waitFor();
    await p.page.getByText("No uploads yet.").waitFor();
    expect(gw.seen).toEqual([]);
  });

  it("is not offered while the hosted account does the AI", async () => {
    const p = await uploadPage({ account: true });
    await p.page.getByRole("button", { name: "Start meeting" }).click();
    await p.page.getByRole("tab", { name: "Live" }).waitFor();
    // Until the AI status is in, the page cannot know; once it is, only Live is left.
    await until(async () => (await p.page.getByRole("tab").allTextContents()).join() === "Live", "the Upload tab gone", 10_000);
  });
});
