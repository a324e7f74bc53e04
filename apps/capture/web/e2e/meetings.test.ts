import { describe, expect, it } from "vitest";
import { openPage, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";

const suite = usePages();
const { open } = suite;

const row = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Meeting ${id}`,
  date: Date.UTC(2026, 2, 2, 9, 30),
  length_s: 3720,
  people: ["Ada", "Bo"],
  photos: 1,
  screenshots: 2,
  kind: "live",
  ended: true,
  ...extra,
});

const passage = (n: number, extra: Record<string, unknown> = {}) => ({
  passage: n,
  source: "transcript",
  file: "transcript.txt",
  lang: null,
  at: "00:01:0" + n,
  line_start: n,
  line_end: n,
  fp: "fp1",
  snippet: `part ${n} \u0002budget\u0003 talk`,
  photo: null,
  visual_kind: null,
  ...extra,
});

const status = { result: { meetings: 2, last_read_at: null } };
const nothingNew = { result: { added: 0, changed: 0, removed: 0 } };
const twoRows = { result: { meetings: [row("m1"), row("m2", { kind: "upload", photos: 0, screenshots: 0, people: [] })], total: 7 } };
const baseAnswers: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: { supported: true, configured: true, direct: true, status: "signedOut", setup: { state: "ready" } } },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  index_status: status,
  index_scan: nothingNew,
  index_list: twoRows,
  index_settings_get: { result: { enabled: true, folder: "/home/user/.local/share/zonte/index", bytes: 1_234_567 } },
};

async function meetingsPage(answers: FakeConfig["answers"] = {}) {
  const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } });
  open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.getByRole("link", { name: "Meetings" }).click();
  await p.page.getByTestId("meetings-view").waitFor();
  return p;
}

const paramsOf = async (p: OpenPage, cmd: string) => (await p.calls(cmd)).map((c) => (c.args as any).params);

describe("Meetings module", () => {
  it("lists rows with their parts, caps the list, counts the index and turns filters into params", async () => {
    const p = await meetingsPage();
    const { page } = p;
    const rows = page.getByTestId("meeting-row");
    await until(async () => (await rows.count()) === 2, "two rows");
    const first = await rows.nth(0).textContent();
    expect(first).toContain("Meeting m1");
    expect(first).toContain("1 h 2 min · Ada, Bo · 1 photo · 2 screenshots");
    expect(await rows.nth(1).textContent()).toMatch(/1 h 2 min · Uploaded recording$/);
    await page.getByText("Showing 2 of 7 meetings. Use the filters to narrow the list.").waitFor();
    await page.getByTestId("meetings-footer").getByText("2 meetings in the search index").waitFor();
    expect((await paramsOf(p, "index_list"))[0]).toEqual({ limit: 500 });

    // Filters: a day that does not exist sends no from; one day for both ends selects that local day.
    await page.getByLabel("From", { exact: true }).fill("2026-03-02");
    await page.getByLabel("To", { exact: true }).fill("2026-03-02");
    await page.getByLabel("Length").selectOption("medium");
    await page.getByLabel("Kind").selectOption("link");
    await page.getByLabel("Has photos").check();
    await page.getByLabel("Person").fill("  Åse ");
    await page.getByLabel("Sort by").selectOption("length");
    await page.getByLabel("Order").selectOption("asc");
    const [from, to] = await page.evaluate(() => [new Date(2026, 2, 2).getTime(), new Date(2026, 2, 3).getTime()]);
    await until(async () => (await paramsOf(p, "index_list")).some((x) => x.filters?.person), "person applied");
    const last = (await paramsOf(p, "index_list")).at(-1);
    expect(last).toEqual({
      limit: 500,
      sort: "length",
      order: "asc",
      filters: { from, to, min_length: 900, max_length: 3599, person: "Åse", has_photos: true, kind: "link" },
    });
    expect(await page.getByLabel("Order").locator("option").allTextContents()).toEqual(["Longest first", "Shortest first"]);
    expect(p.pageErrors).toEqual([]);
  });

  it("searches once per typing pause, marks snippets as text, shows near matches and returns to the list at once", async () => {
    const hit = {
      meeting: row("m1"),
      passages: [
        passage(1, { snippet: "<b>not bold</b> \u0003stray \u0002budget\u0003 plan\u0002" }),
        passage(2, { line_end: 4 }),
        passage(3, { source: "summary", file: "summary.md", lang: "nb" }),
        passage(4),
        passage(5),
      ],
      more: 2,
    };
    const near = { meeting: row("m2"), passage: passage(9, { source: "visual", photo: "photo_3.jpg", visual_kind: "photo", snippet: "\u0002budgie\u0003" }) };
    const p = await meetingsPage({ index_search: { result: { hits: [hit], near: [near], meeting_count: 3 } } });
    const { page } = p;
    await until(async () => (await p.calls("index_list")).length >= 1, "first list");
    const lists = (await p.calls("index_list")).length;
    const box = page.getByRole("searchbox", { name: "Search meetings" });
    expect(await box.getAttribute("placeholder")).toBe("Search meetings");
    // Three keys within one pause, whatever the machine's load: typed keys can reach a loaded page
    // more than a pause apart, which is a pause of its own.
    await box.focus();
    await page.evaluate(() => {
      const input = document.querySelector<HTMLInputElement>('input[type="search"]')!;
      for (const value of ["b", "bu", "bud"]) {
        input.value = value;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    await page.getByTestId("hit").waitFor();
    await new Promise((r) => setTimeout(r, 400));
    expect(await paramsOf(p, "index_search")).toEqual([{ q: "bud" }]);

    const passages = page.getByTestId("passage");
    expect(await passages.count()).toBe(3);
    const firstSnippet = passages.nth(0).locator(".snippet");
    // The stray end mark is dropped, the unclosed begin mark marks nothing, HTML stays text.
    expect(await firstSnippet.textContent()).toBe("<b>not bold</b> stray budget plan");
    expect(await firstSnippet.locator("mark").allTextContents()).toEqual(["budget"]);
    expect(await firstSnippet.locator("b").count()).toBe(0);
    expect(await passages.nth(0).textContent()).toContain("Transcript, 00:01:01, line 1");
    expect(await passages.nth(1).textContent()).toContain("lines 2–4");
    expect(await passages.nth(2).textContent()).toContain("Summary · Norwegian Bokmål");
    await page.getByText("4 more in this meeting").waitFor();
    await page.getByText("Showing 1 of 3 meetings with hits.").waitFor();
    const nearBox = page.getByTestId("near");
    expect(await nearBox.getByRole("heading").textContent()).toBe("Near matches");
    expect(await nearBox.textContent()).toContain("Photo photo_3.jpg");
    expect(await nearBox.locator("mark").allTextContents()).toEqual(["budgie"]);

    // The search sort goes with the search; then a cleared box brings the list back without a wait.
    await page.getByLabel("Sort by").selectOption("date");
    await until(async () => (await p.calls("index_search")).length === 2, "search by date");
    expect((await paramsOf(p, "index_search"))[1]).toEqual({ q: "bud", sort: "date" });
    await box.fill("");
    await until(async () => (await page.getByTestId("meeting-row").count()) === 2, "list back");
    expect((await p.calls("index_list")).length).toBeGreaterThanOrEqual(lists);
    expect(p.pageErrors).toEqual([]);
  });

  it("a key that comes while the page is busy still restarts the typing pause: the first letters are never searched", async () => {
    const p = await meetingsPage({ index_search: { result: { hits: [], near: [], meeting_count: 0 } } });
    const { page } = p;
    await until(async () => (await p.calls("index_list")).length >= 1, "first list");
    await page.evaluate(async () => {
      const box = document.querySelector<HTMLInputElement>('input[type="search"]')!;
      const put = (v: string) => {
        box.value = v;
        box.dispatchEvent(new Event("input", { bubbles: true }));
      };
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      put("bu");
      await frame();
      await frame();
      // The next key comes within the pause, but the page is busy until the pause is long over.
      const began = performance.now();
      while (performance.now() - began < 200);
      put("bud");
      while (performance.now() - began < 400);
    });
    await until(async () => (await p.calls("index_search")).length >= 1, "search");
    await page.getByText("No hits").waitFor();
    expect(await paramsOf(p, "index_search")).toEqual([{ q: "bud" }]);
  });

  it("shows only the newest answer when an older search is still running", async () => {
    const p = await meetingsPage({ index_search: { pending: true } });
    const { page } = p;
    const box = page.getByRole("searchbox", { name: "Search meetings" });
    await box.fill("old");
    await until(async () => (await p.calls("index_search")).length === 1, "first search");
    await box.fill("new");
    await new Promise((r) => setTimeout(r, 400));
    // The newer search waits until the running one is done.
    expect((await p.calls("index_search")).length).toBe(1);
    await p.settle("index_search", { result: { hits: [{ meeting: row("old"), passages: [], more: 0 }], near: [], meeting_count: 1 } });
    await until(async () => (await p.calls("index_search")).length === 2, "second search");
    expect((await paramsOf(p, "index_search"))[1]).toEqual({ q: "new" });
    expect(await page.getByText("Meeting old").count()).toBe(0);
    await p.settle("index_search", { result: { hits: [], near: [], meeting_count: 0 } });
    await page.getByText("No hits").waitFor();
  });

  it("shows indexing progress, lists again while it runs (not once per meeting read) and ends with a fresh count", async () => {
    const p = await meetingsPage();
    const { page } = p;
    const footer = page.getByTestId("meetings-footer");
    await footer.getByText("2 meetings in the search index").waitFor();
    const lists = (await p.calls("index_list")).length;
    const statuses = (await p.calls("index_status")).length;
    await p.fire("index:progress", { done: 5, total: 2 }); // not a progress: ignored
    await p.fire("index:progress", { done: 1, total: 3 });
    await footer.getByText("Indexing 1 of 3…").waitFor();
    expect(await footer.getByRole("button", { name: "Rebuild index" }).isDisabled()).toBe(true);
    await until(async () => (await p.calls("index_list")).length === lists + 1, "list during progress");
    // A scan reports every meeting it reads; the list is not read again for each of them.
    await p.page.evaluate(async () => {
      for (let done = 2; done < 30; done++) {
        (window as any).__fake.fire("index:progress", { done, total: 30 });
        await new Promise((r) => setTimeout(r, 0));
      }
    });
    await footer.getByText("Indexing 29 of 30…").waitFor();
    const duringBurst = (await p.calls("index_list")).length - (lists + 1);
    expect(duringBurst).toBeLessThan(5);
    await p.setAnswer("index_status", { result: { meetings: 1, last_read_at: null } });
    await p.fire("index:progress", { done: 30, total: 30 });
    await footer.getByText("1 meeting in the search index").waitFor();
    expect((await p.calls("index_status")).length).toBeGreaterThan(statuses);
    await until(async () => (await p.calls("index_list")).length === lists + 2 + duringBurst, "list after progress");
  });

  it("a failed rebuild ends its state; plain-text failures show the generic text", async () => {
    const p = await meetingsPage({ index_rebuild: { error: { code: -32000, message: "busy" } }, index_list: { error: "boom" } });
    const { page } = p;
    await page.getByText("Zonte could not read the search index just now. Try again in a moment.").waitFor();
    const rebuild = page.getByTestId("meetings-footer").getByRole("button", { name: "Rebuild index" });
    await until(async () => !(await rebuild.isDisabled()), "rebuild enabled");
    await rebuild.click();
    await until(async () => (await p.calls("index_rebuild")).length === 1, "rebuild sent");
    await until(async () => !(await rebuild.isDisabled()), "rebuild enabled again");
  });

  it("a refused folder shows the banner with the old rows; a missing one shows none", async () => {
    const p = await meetingsPage({
      index_scan: { error: { code: -32000, message: "events_unreadable", data: { reason: "denied" } } },
      index_status: { result: { meetings: 2, last_read_at: Date.UTC(2026, 1, 1, 8, 0) } },
    });
    const { page } = p;
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").textContent()).toContain("Zonte cannot read your meetings folder.");
    await page.getByText(/These are your meetings from the last time the folder could be read, .*2026/).waitFor();
    expect(await page.getByTestId("meeting-row").count()).toBe(2);

    const q = await meetingsPage({ index_scan: { error: { code: -32000, message: "events_unreadable", data: { reason: "missing" } } } });
    await until(async () => (await q.calls("index_scan")).length >= 1, "scan");
    await q.page.getByTestId("meeting-row").first().waitFor();
    expect(await q.page.getByRole("alert").count()).toBe(0);
  });

  it("is off when the index is off; switching it on in Settings brings the list back, off again the off view", async () => {
    const p = await meetingsPage({
      index_status: [{ error: { code: -32000, message: "off" } }, status],
      index_settings_get: { result: { enabled: false, folder: "/idx", bytes: null } },
      index_settings_set: [
        { result: { enabled: true, folder: "/idx", bytes: 2048 } },
        { error: { code: -32000, message: "delete_failed", data: { file: "index.db" } } },
      ],
    });
    const { page } = p;
    const off = page.getByTestId("meetings-off");
    await off.getByText("Indexing is off").waitFor();
    await off.getByText("Turn on Index my meetings in Settings to list and search your meetings here.").waitFor();
    await off.getByRole("button", { name: "Open Settings" }).click();
    const section = page.getByTestId("index-settings");
    await section.getByText("The index is kept in: /idx").waitFor();
    await section.getByText("Size: —").waitFor();
    expect(await section.getByRole("button", { name: "Rebuild index" }).isDisabled()).toBe(true);
    await section.getByRole("switch", { name: "Index my meetings" }).click();
    await section.getByText("Size: 2 kB").waitFor();
    expect((await p.calls("index_settings_set"))[0].args).toEqual({ enabled: true });
    await page.getByRole("button", { name: "Done" }).click();
    await until(async () => (await page.getByTestId("meeting-row").count()) === 2, "list after switching on");

    await p.fire("menu:settings");
    await section.getByRole("switch", { name: "Index my meetings" }).click();
    await section.getByText("Zonte could not delete index.db from the index folder. Close any app that has it open, then try again.").waitFor();
    expect(await section.getByRole("switch").getAttribute("aria-checked")).toBe("false");
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByTestId("meetings-off").waitFor();
    expect(p.pageErrors).toEqual([]);
  });

  it("a meeting page reads each file: target highlighted, changed and gone files, folded translations", async () => {
    const hit = { meeting: row("m1"), passages: [passage(2, { line_end: 3 })], more: 0 };
    const files = [
      { name: "translation.en.txt", source: "translation", lang: "en" },
      { name: "notes.md", source: "notes", lang: null },
      { name: "transcript.txt", source: "transcript", lang: null },
      { name: "summary.md", source: "summary", lang: "nb" },
      { name: "images.txt", source: "visual", lang: null },
    ];
    const p = await meetingsPage({
      index_search: { result: { hits: [hit], near: [], meeting_count: 1 } },
      index_meeting: { result: { meeting: row("m1"), files } },
      index_lines: [
        { result: { from: 1, lines: ["Hello"], truncated: false, fp: "t" } },
        { error: { code: -32000, message: "not_found" } },
        { result: { from: 1, lines: ["one", "two", "three", "four"], truncated: true, fp: "fp1" } },
        { result: { from: 1, lines: ["Short summary"], truncated: false, fp: "s" } },
        { result: { from: 1, lines: ["[00:01:02] photo_1.jpg: A whiteboard ¶ Q3 plan ¶ blue ink"], truncated: false, fp: "v" } },
      ],
    });
    const { page } = p;
    await page.getByRole("searchbox", { name: "Search meetings" }).fill("two");
    await page.getByTestId("passage").click();
    const meeting = page.getByTestId("meeting-page");
    await meeting.getByRole("heading", { name: "Meeting m1" }).waitFor();
    const transcript = meeting.locator("[data-file='transcript.txt']");
    await transcript.getByText("four").waitFor();
    expect(await transcript.locator(".line-hit").allTextContents()).toEqual(["two", "three"]);
    await transcript.getByText("This file is too long to show in full here. Open folder shows all of it.").waitFor();
    await meeting.locator("[data-file='notes.md']").getByText("This file is no longer in the meeting folder.").waitFor();
    expect(await meeting.locator(".meeting-file h2, .meeting-file summary").allTextContents()).toEqual([
      "Summary · Norwegian Bokmål",
      "Transcript",
      "Notes",
      "Images",
      "Translation · English",
    ]);
    expect(await meeting.locator("details").getAttribute("open")).toBeNull();
    const image = meeting.locator("[data-file='images.txt'] .image-line");
    expect(await image.locator("h4").textContent()).toBe("00:01:02 · photo_1.jpg");
    expect(await image.locator(".image-line-text p").allTextContents()).toEqual(["A whiteboard", "Q3 plan", "blue ink"]);
    const calls = await paramsOf(p, "index_lines");
    expect(calls.map((c: any) => c.file).sort()).toEqual(files.map((f) => f.name).sort());
    await meeting.getByRole("button", { name: "Open folder" }).click();
    await until(async () => (await p.calls("plugin:opener|open_path")).length === 1, "open folder");
    expect((await p.calls("plugin:opener|open_path"))[0].args).toEqual({ path: "/home/user/Documents/Zonte/events/m1" });
    await meeting.getByRole("button", { name: "Back" }).click();
    await page.getByTestId("hit").waitFor();
    expect(p.pageErrors).toEqual([]);
  });

  it("a target whose file changed highlights nothing and says so; a gone meeting says so", async () => {
    const p = await meetingsPage({
      index_search: { result: { hits: [{ meeting: row("m1"), passages: [passage(1, { fp: "old" })], more: 0 }], near: [], meeting_count: 1 } },
      index_meeting: [{ result: { meeting: row("m1"), files: [{ name: "transcript.txt", source: "transcript", lang: null }] } }, { error: { code: -32000, message: "not_found" } }],
      index_lines: { result: { from: 1, lines: ["one", "two"], truncated: false, fp: "new" } },
    });
    const { page } = p;
    await page.getByRole("searchbox", { name: "Search meetings" }).fill("one");
    await page.getByTestId("passage").click();
    await page.getByText("This file changed since the search").waitFor();
    expect(await page.locator(".line-hit").count()).toBe(0);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByTestId("passage").click();
    await page.getByText("This meeting is no longer in the search index.").waitFor();
  });
});
