// The folder the pages write is the folder zonte-index reads: a meeting recorded in Chromium is
// copied from the fake bridge's Documents onto disk, scanned by the real zonte-index, and found.
// The program comes from ZONTE_INDEX_PROGRAM (the page tests' CTest entry sets it).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, describe, expect, it } from "vitest";
import { openPage, untilWithin, usePages } from "./harness";
import type { FakeConfig } from "./fakeHost";

const PROGRAM = process.env.ZONTE_INDEX_PROGRAM;
const work = mkdtempSync(join(tmpdir(), "zonte-index-pages-"));
// Registered first, so it runs after the pages are closed.
afterAll(() => rmSync(work, { recursive: true, force: true }));
const suite = usePages();
const { open } = suite;

const answers: FakeConfig["answers"] = {
  set_busy: { result: null },
  gateway_token_get: { result: null },
  login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedIn", setup: { state: "ready" } } },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  ai_status_get: { result: { ready: true, account: false } },
  quit_app: { result: null },
};

const until = untilWithin(20_000, 50);

/** zonte-index as a child: one JSON-RPC request a line on its input, answers by id. */
function indexProgram(events: string, index: string) {
  const child: ChildProcessWithoutNullStreams = spawn(PROGRAM!, ["--events", events, "--index", index]);
  const waiting = new Map<number, (answer: any) => void>();
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (typeof message.id === "number") waiting.get(message.id)?.(message);
  });
  let next = 1;
  return {
    call(method: string, params?: unknown): Promise<any> {
      const id = next++;
      const answer = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, ...(params === undefined ? {} : { params }) }) + "\n");
      return answer;
    },
    close: () => new Promise<number | null>((r) => {
      child.on("exit", (code) => r(code));
      child.stdin.end();
    }),
  };
}

describe("a meeting folder written by the pages", () => {
  it.skipIf(!PROGRAM)("is scanned by zonte-index and found by a search", async () => {
    const p = await openPage(suite.browser, suite.server.url, { answers });
    open.push(p);
    const { page } = p;
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
    await page.evaluate(() => window.__engine!.set({ peaks: { you: 0.2, them: 0.2 }, tone: true }));
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByRole("textbox", { name: "Meeting title" }).fill("Budget Review");
    await page.getByRole("textbox", { name: "Participants" }).fill("Ada Lovelace, Bo Diddley");
    await page.getByRole("textbox", { name: "Topic" }).fill("Quarterly plan");
    await page.getByRole("textbox", { name: "Notes", exact: true }).fill("Decide the marketing budget");
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
    await pop.getByTestId("popover-start").click();
    await until(async () => (await page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
    await page.evaluate(() => window.__engine!.reset(true));
    await page.evaluate(() => window.__engine!.set({ state: "live", eventId: "local-9", legStatus: { you: true, them: true } }));
    await page.getByTestId("session-strip").getByText("live").waitFor();
    const name = (await page.evaluate(() => window.__probe!.meeting()))!.folderName;
    const dir = `Zonte/events/${name}`;
    await page.evaluate(() => {
      window.__engine!.push({ leg: "you", kind: "final", text: "The zeppelin launch moves to March" });
      window.__engine!.push({ leg: "them", kind: "final", text: "Then the hangar booking must change" });
    });
    const doc = (path: string) => page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
    await until(async () => ((await doc(`${dir}/transcript.txt`)) ?? "").includes("hangar"), "transcript");
    await page.evaluate(() => window.__engine!.set({ state: "disconnected", legStatus: { you: null, them: null } }));
    await page.evaluate(() => {
      window.__engine!.streamEnded();
      window.__engine!.summary("en", "The balloons ship in March.");
      window.__engine!.eventEnd();
    });
    await until(async () => ((await doc(`${dir}/meeting.json`)) ?? "").includes("endedAt") && (await doc(`${dir}/summary_en.txt`)) !== null, "final files");
    for (const f of ["notes.txt", "audio_you.mp3", "audio_them.mp3"]) await until(async () => (await doc(`${dir}/${f}`)) !== null, f);

    // The folder, byte for byte, into a real events folder.
    const files = await page.evaluate((prefix) => {
      const fake = (window as any).__fake;
      return (fake.docNames(prefix) as string[]).filter((n) => n.startsWith(prefix)).map((n) => [n, fake.readDocBytes(n)] as [string, string]);
    }, dir + "/");
    const events = join(work, "events");
    for (const [path, b64] of files) {
      const target = join(events, path.slice("Zonte/events/".length));
      mkdirSync(dirname(target), { recursive: true });
      writeFileSync(target, Buffer.from(b64, "base64"));
    }
    expect(files.map(([n]) => n.slice(dir.length + 1)).sort()).toEqual([
      "audio_them.mp3", "audio_you.mp3", "meeting.json", "notes.txt", "summary_en.txt", "transcript.txt",
    ]);

    const index = indexProgram(events, join(work, "index", "meetings.sqlite"));
    const scanned = await index.call("scan");
    expect(scanned.error).toBeUndefined();
    expect(scanned.result).toMatchObject({ added: 1, failed: 0, seen: 1 });
    const search = (await index.call("search", { q: "zeppelin" })).result;
    const them = (await index.call("search", { q: "hangar" })).result;
    const notes = (await index.call("search", { q: "marketing" })).result;
    const summary = (await index.call("search", { q: "balloons" })).result;
    const meeting = (await index.call("get_meeting", { id: name })).result;
    const people = (await index.call("list_meetings", { filters: { person: "ada lovelace" } })).result;
    expect(await index.close()).toBe(0);

    const startedAt = Date.parse(JSON.parse((await doc(`${dir}/meeting.json`))!).startedAt);
    expect(search.hit_count).toBe(1);
    expect(search.hits[0].meeting).toMatchObject({
      id: name, title: "Budget Review", people: ["Ada Lovelace", "Bo Diddley"], kind: "live", ended: true,
      meta_ok: true, date_source: "meta", date: startedAt, account: false,
    });
    const passage = (r: any) => r.hits[0].passages[0];
    expect(passage(search)).toMatchObject({ file: "transcript.txt", source: "transcript", speaker: "you", snippet: "The \u0002zeppelin\u0003 launch moves to March" });
    expect(passage(them)).toMatchObject({ file: "transcript.txt", speaker: "them" });
    expect(passage(notes)).toMatchObject({ file: "notes.txt", source: "notes", snippet: "Decide the \u0002marketing\u0003 budget" });
    expect(passage(summary)).toMatchObject({ file: "summary_en.txt", source: "summary", lang: "en" });
    expect(meeting).toMatchObject({ dual: true, topic: "Quarterly plan", references: null });
    expect(meeting.files.map((f: { name: string }) => f.name).sort()).toEqual(["notes.txt", "summary_en.txt", "transcript.txt"]);
    expect(people.total).toBe(1);
    expect(p.pageErrors).toEqual([]);
  });
});
