// The meeting folder as the page writes it into the fake bridge's in-memory Documents folder:
// "transcript.txt" line by line, "meeting.json" debounced and final through a ".tmp" file and a
// rename, and what a failed write leaves behind.
import { describe, expect, it } from "vitest";
import { openMainPage, openPage, startAnswers, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const { open } = suite;

const baseAnswers: FakeConfig["answers"] = {
  ...startAnswers,
  gateway_token_get: { result: null },
};
const mainPage = (config: Partial<FakeConfig> = {}) => openMainPage(suite, { ...config, answers: { ...baseAnswers, ...config.answers } });

const engine = <T,>(p: OpenPage, fn: (e: NonNullable<Window["__engine"]>) => T) =>
  p.page.evaluate(`(${fn.toString()})(window.__engine)`) as Promise<T>;
const set = (p: OpenPage, values: Record<string, unknown>) => p.page.evaluate((v) => window.__engine!.set(v as never), values);
const doc = (p: OpenPage, path: string) => p.page.evaluate((x) => (window as any).__fake.readDoc(x) as string | null, path);
const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
const writesTo = async (p: OpenPage, path: string) =>
  (await p.calls("plugin:fs|write_text_file")).filter((c) => decodeURIComponent(c.headers!.path) === path);

/** Capture view: details typed, then an online call started with EN on their side. */
async function start(p: OpenPage, details: { title?: string; participants?: string; references?: string }) {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("capture-view").waitFor();
  if (details.title) await page.getByRole("textbox", { name: "Meeting title" }).fill(details.title);
  if (details.participants) await page.getByRole("textbox", { name: "Participants" }).fill(details.participants);
  if (details.references) await page.getByRole("textbox", { name: "References" }).fill(details.references);
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "Online call" }).click();
  await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await engine(p, (e) => e.starts.length)) === 1, "engine start");
}

async function goLive(p: OpenPage, id: string) {
  await p.page.evaluate(() => window.__engine!.reset(true));
  await set(p, { state: "live", eventId: id, legStatus: { you: true, them: true } });
  await p.page.getByTestId("session-strip").getByText("live").waitFor();
}

const STAMP = "\\[\\d\\d:\\d\\d:\\d\\d\\] ";

describe("the meeting folder", () => {
  it("writes the transcript with its header and meeting.json debounced, then final, always through a rename", async () => {
    const p = await mainPage();
    await start(p, { title: "Weekly Sync", participants: " Ada, Bo ", references: " doc A " });
    const folder = (await p.page.evaluate(() => window.__probe!.meeting()))?.folderName;
    expect(folder).toBeUndefined(); // no event id yet
    await goLive(p, "local-1");
    const name = (await p.page.evaluate(() => window.__probe!.meeting()))!.folderName;
    expect(name).toMatch(/^weekly-sync_\d{4}-\d\d-\d\d_\d{6}$/);
    const dir = `Zonte/events/${name}`;

    // The first meeting.json lands after the debounce, without end fields.
    await until(async () => (await doc(p, `${dir}/meeting.json`)) !== null, "first meeting.json");
    const first = JSON.parse((await doc(p, `${dir}/meeting.json`))!);
    expect(Object.keys(first)).toEqual(["schemaVersion", "name", "participants", "references", "startedAt", "dual", "yourLang", "theirLang", "eventId", "appVersion", "recordedBy"]);
    expect(first).toMatchObject({ schemaVersion: 2, name: "Weekly Sync", participants: "Ada, Bo", references: "doc A", dual: true, yourLang: "no", theirLang: "en", eventId: "local-1", appVersion: "0.1.0", recordedBy: "zonte-open" });
    expect(first.startedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    await engine(p, (e) => {
      e.push({ leg: "you", kind: "final", text: "hello there" });
      e.push({ leg: "them", kind: "interim", text: "hi" });
      e.push({ leg: "them", kind: "final", text: "hi back" });
    });
    await until(async () => ((await doc(p, `${dir}/transcript.txt`)) ?? "").includes("THEM: hi back"), "transcript lines");
    await set(p, { state: "stopping" });
    await engine(p, (e) => e.streamEnded());
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await engine(p, (e) => {
      e.summary("EN", "They agreed.");
      e.summary("no", "De ble enige.\nNeste uke.");
      e.summary("en", "A later English summary.");
      e.eventEnd();
    });
    await until(async () => (await doc(p, `${dir}/summary_no.txt`)) !== null, "summaries");
    expect(await doc(p, `${dir}/summary_en.txt`)).toBe("They agreed.\n");
    expect(await doc(p, `${dir}/summary_no.txt`)).toBe("De ble enige.\nNeste uke.\n");
    await until(async () => ((await doc(p, `${dir}/meeting.json`)) ?? "").includes('"endedAt"'), "final meeting.json");

    // "Meeting saved": the folder, its length and languages, the files it holds; Escape closes it.
    const recap = p.page.getByTestId("recap-dialog");
    await recap.waitFor();
    expect(await recap.getByTestId("recap-folder").textContent()).toBe(name);
    expect(await recap.getByTestId("recap-meta").textContent()).toMatch(/^0:\d\d · 2 languages$/);
    expect(await recap.getByTestId("recap-files").locator("li").allTextContents()).toEqual([
      "transcript.txt Source transcript",
      "summary_no.txt Norwegian summary · source",
      "summary_en.txt English summary",
    ]);
    expect(await recap.getByTestId("recap-notice").count()).toBe(0);
    await p.page.keyboard.press("Escape");
    await recap.waitFor({ state: "detached" });

    const transcript = (await doc(p, `${dir}/transcript.txt`))!;
    expect(transcript).toMatch(
      new RegExp(
        "^# Meeting: Weekly Sync\\n# Participants: Ada, Bo\\n# References: doc A\\n-{40}\\n" +
          `${STAMP}YOU: hello there\\n${STAMP}THEM: hi back\\n$`,
      ),
    );
    const final = JSON.parse((await doc(p, `${dir}/meeting.json`))!);
    expect(Object.keys(final)).toEqual([
      "schemaVersion", "name", "participants", "references", "startedAt", "dual", "yourLang", "theirLang",
      "endedAt", "durationSeconds", "micMutedSeconds", "eventId", "appVersion", "recordedBy",
    ]);
    expect(Date.parse(final.endedAt)).toBeGreaterThanOrEqual(Date.parse(final.startedAt));
    expect((await doc(p, `${dir}/meeting.json`))!.endsWith("}\n")).toBe(true);

    // meeting.json is never written in place: every write goes to the .tmp file and is renamed.
    expect(await writesTo(p, `${dir}/meeting.json`)).toEqual([]);
    const tmpWrites = (await writesTo(p, `${dir}/meeting.json.tmp`)).length;
    expect(tmpWrites).toBeGreaterThanOrEqual(2);
    const renames = (await p.calls("plugin:fs|rename")).filter((c) => (c.args as { newPath: string }).newPath === `${dir}/meeting.json`);
    expect(renames.length).toBe(tmpWrites);
    expect(await doc(p, `${dir}/meeting.json.tmp`)).toBeNull();

    // Traces: the meeting's own file named like its folder, the day's application trace.
    const jsonl = async (path: string) => ((await doc(p, path)) ?? "").split("\n").filter(Boolean).map((l) => JSON.parse(l));
    const meetingLines = await jsonl(`Zonte/logs/${name}.jsonl`);
    expect(meetingLines[0]).toMatchObject({ type: "session_start", data: { sessionName: name } });
    expect(meetingLines[1]).toMatchObject({ type: "session", data: { eventName: "Weekly Sync", dualMode: true, yourLang: "no", theirLang: "en" } });
    expect(meetingLines.filter((l) => l.type === "relay_state").map((l) => l.data.state)).toEqual(["connecting", "live", "stopping", "disconnected"]);
    expect(meetingLines.some((l) => l.type === "meeting_end")).toBe(true);
    for (const l of meetingLines) expect(Object.keys(l).slice(0, 2)).toEqual(["t", "type"]);
    const day = await p.page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    });
    const appLines = await jsonl(`Zonte/logs/app_${day}.jsonl`);
    expect(appLines.map((l) => l.type).slice(0, 2)).toEqual(["session_start", "app_version"]);
    expect(appLines.some((l) => l.type === "session" || l.type === "relay_state")).toBe(false);
    expect(p.pageErrors).toEqual([]);
  });

  it("a failed write leaves the files whole: the caption is written again later, meeting.json keeps its last version", async () => {
    const p = await mainPage();
    await start(p, {});
    await goLive(p, "local-2");
    const name = (await p.page.evaluate(() => window.__probe!.meeting()))!.folderName;
    expect(name).toMatch(/^capture_/);
    const dir = `Zonte/events/${name}`;
    await until(async () => ((await doc(p, `${dir}/meeting.json`)) ?? "").includes("local-2"), "meeting.json with the event id");
    const before = (await doc(p, `${dir}/meeting.json`))!;
    expect(JSON.parse(before).name).toBeUndefined();

    await p.setAnswer("plugin:fs|write_text_file", { error: "No space left on device" });
    await engine(p, (e) => e.push({ leg: "you", kind: "final", text: "first" }));
    await until(async () => (await traceOf(p, "save")).length === 1, "failure traced");
    expect(await doc(p, `${dir}/transcript.txt`)).toBeNull();

    // Writes work again: the next caption change writes the failed caption first, then the new one.
    await p.page.evaluate(() => (window as any).__fake.clearAnswer("plugin:fs|write_text_file"));
    await engine(p, (e) => e.push({ leg: "them", kind: "final", text: "second" }));
    await until(async () => ((await doc(p, `${dir}/transcript.txt`)) ?? "").includes("second"), "transcript after the failure");
    expect((await doc(p, `${dir}/transcript.txt`))!).toMatch(new RegExp(`^${STAMP}YOU: first\\n${STAMP}THEM: second\\n$`));

    // The final meeting.json fails: the earlier version stays as it was, whole.
    // A summary arriving meanwhile fails too and is written once the disk takes writes again.
    await p.setAnswer("plugin:fs|write_text_file", { error: "No space left on device" });
    await set(p, { state: "stopping" });
    await engine(p, (e) => e.streamEnded());
    await set(p, { state: "disconnected", legStatus: { you: null, them: null } });
    await engine(p, (e) => {
      e.summary("en", "Sum.");
      e.eventEnd();
    });
    const saves = async () => (await traceOf(p, "save")) as { what: string }[];
    await until(async () => (await saves()).some((r) => r.what === "meeting_json") && (await saves()).some((r) => r.what === "summary"), "final writes failed");
    expect((await saves()).filter((r) => r.what === "meeting_json")).toEqual([{ what: "meeting_json", at: "error", stage: "write" }]);
    expect(await doc(p, `${dir}/meeting.json`)).toBe(before);
    expect(await doc(p, `${dir}/summary_en.txt`)).toBeNull();
    await p.page.evaluate(() => (window as any).__fake.clearAnswer("plugin:fs|write_text_file"));
    await until(async () => (await doc(p, `${dir}/summary_en.txt`)) === "Sum.\n", "summary written on retry");
    expect(await doc(p, `${dir}/meeting.json`)).toBe(before);
    expect(p.pageErrors).toEqual([]);
  });

  it("notes: keys typed into the empty notes as its first block appears all land in that block", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
    // The first key swaps the empty box for a block; the next ones come before any frame is painted.
    await page.getByRole("textbox", { name: "Notes", exact: true }).pressSequentially("Ask about the lamp order");
    expect(await page.getByRole("textbox", { name: /^Note at / }).inputValue()).toBe("Ask about the lamp order");
  });

  it("notes: drafts before Start survive a restart, move into notes.txt at Start, and are emptied once live", async () => {
    const p = await mainPage();
    const { page } = p;
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
    await page.getByRole("textbox", { name: "Meeting title" }).fill("Weekly Sync");
    await page.getByRole("textbox", { name: "Topic" }).fill(" Plan ");
    await page.getByRole("textbox", { name: "Notes", exact: true }).fill("Agenda");
    await page.getByRole("textbox", { name: /^Note at / }).press("Shift+Enter");
    await page.getByRole("textbox", { name: /^Note at / }).pressSequentially("second line");
    await until(async () => ((await doc(p, "Zonte/notes-draft.txt")) ?? "").includes("second line"), "notes draft");
    await until(async () => (await doc(p, "Zonte/notes-draft.meta.json")) !== null, "details draft");
    const draft = (await doc(p, "Zonte/notes-draft.txt"))!;
    expect(draft).toMatch(new RegExp(`^${STAMP}Agenda\\nsecond line\\n$`));
    expect(await doc(p, "Zonte/notes-draft.meta.json")).toBe('{"name":"Weekly Sync","participants":"","topic":" Plan ","references":""}');
    expect(await writesTo(p, "Zonte/notes-draft.txt")).toEqual([]); // whole file through .tmp + rename
    expect(await page.getByTestId("notes-status").textContent()).toBe("notes · not started");

    // The program restarts with the drafts on disk: notes and details come back.
    const q = await mainPage({
      docs: { "Zonte/notes-draft.txt": draft, "Zonte/notes-draft.meta.json": (await doc(p, "Zonte/notes-draft.meta.json"))! },
    });
    await q.page.getByRole("button", { name: "Start meeting" }).click();
    const block = q.page.getByRole("textbox", { name: /^Note at / });
    await block.waitFor();
    expect(await block.inputValue()).toBe("Agenda\nsecond line");
    expect(await q.page.getByRole("textbox", { name: "Meeting title" }).inputValue()).toBe("Weekly Sync");
    expect(await q.page.getByRole("textbox", { name: "Topic" }).inputValue()).toBe(" Plan ");

    // Start writes notes.txt at once (the draft had been written); live empties both drafts.
    await q.page.getByTestId("header-start").click();
    const pop = q.page.getByTestId("setup-popover");
    await pop.getByRole("button", { name: "In the room" }).click();
    await pop.getByTestId("popover-start").click();
    await until(async () => (await engine(q, (e) => e.starts.length)) === 1, "engine start");
    await q.page.getByTestId("notes-status").getByText("notes.txt · saved").waitFor();
    const written = (await q.calls("plugin:fs|rename")).map((c) => (c.args as { newPath: string }).newPath).filter((x) => x.endsWith("/notes.txt"));
    expect(written).toHaveLength(1);
    expect(written[0]).toMatch(/^Zonte\/events\/weekly-sync_\d{4}-\d\d-\d\d_\d{6}\/notes\.txt$/);
    expect(await doc(q, written[0])).toBe(draft);
    expect(await doc(q, "Zonte/notes-draft.txt")).toBe(draft); // not live yet: the draft stays
    await set(q, { state: "live", eventId: "local-3", legStatus: { you: true, them: null } });
    await until(async () => (await doc(q, "Zonte/notes-draft.txt")) === "", "notes draft emptied");
    await until(async () => (await doc(q, "Zonte/notes-draft.meta.json")) === "{}", "details draft emptied");
    expect(q.pageErrors).toEqual([]);
  });
  it("notes restored from the draft move into notes.txt at Start even while their debounce is still pending", async () => {
    const draft = "[08:55:00] Decide the budget\n";
    const p = await openPage(suite.browser, suite.server.url, { answers: baseAnswers, docs: { "Zonte/notes-draft.txt": draft } }, { clock: "paused" });
    open.push(p);
    const { page } = p;
    // The page clock moves only in small steps, far less than the 500 ms debounce in all: the
    // restored notes can reach the meeting's folder only through Start itself.
    let moved = 0;
    const stepUntil = async (done: () => Promise<boolean>) => {
      while (!(await done())) {
        expect(moved, "page time used").toBeLessThan(400);
        await page.clock.runFor(10);
        moved += 10;
      }
    };
    const visible = (l: ReturnType<typeof page.getByTestId>) => () => l.isVisible();
    await stepUntil(visible(page.getByRole("button", { name: "Start meeting" })));
    await page.getByRole("button", { name: "Start meeting" }).click();
    await stepUntil(async () => (await page.getByRole("textbox", { name: /^Note at / }).count()) === 1);
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    await stepUntil(visible(pop.getByRole("button", { name: "In the room" })));
    await pop.getByRole("button", { name: "In the room" }).click();
    await stepUntil(visible(pop.getByTestId("popover-start")));
    await pop.getByTestId("popover-start").click();
    await stepUntil(async () => (await page.getByTestId("notes-status").textContent()) === "notes.txt · saved");

    const renamed = (await p.calls("plugin:fs|rename")).map((c) => (c.args as { newPath: string }).newPath);
    expect(renamed).not.toContain("Zonte/notes-draft.txt"); // the debounce never fired
    const notesFile = renamed.find((x) => x.endsWith("/notes.txt"))!;
    expect(notesFile).toMatch(/^Zonte\/events\/capture_\d{4}-\d\d-\d\d_\d{6}\/notes\.txt$/);
    expect(await doc(p, notesFile)).toBe(draft);
    expect(p.pageErrors).toEqual([]);
  });
});
