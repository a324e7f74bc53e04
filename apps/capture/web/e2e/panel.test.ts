// The side panel and the main page in two Chromium pages whose fake bridges carry events to each
// other by window label, as the program's event bus does; and the panel alone against a test that
// plays the main page, for the timing rules (acknowledgement waits, staleness).
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, startAnswers, until, usePages, type OpenPage } from "./harness";
import type { FakeConfig } from "./fakeHost";
import { makePng } from "./png";

const suite = usePages();
const { open } = suite;

const baseAnswers: FakeConfig["answers"] = {
  ...startAnswers,
  panel_show: { result: null },
  panel_hide: { result: null },
  main_present: { result: null },
  calendar_linked_event: { result: null },
};

/** Pages joined by one event bus: an event addressed to a label reaches that page, a global one all. */
function bus() {
  const pages = new Map<string, Page>();
  const relay = (from: string) => async (page: Page) => {
    // Joined before the page loads, so its first events (the panel's "panel:ready") find the others.
    pages.set(from, page);
    await page.exposeFunction("__zonteRelay", async (event: string, payload: unknown, target: string | null) => {
      for (const [label, other] of pages) {
        if (label === from || (target !== null && target !== label)) continue;
        await other
          .evaluate(([e, p]) => (window as any).__fake?.fire(e, p), [event, payload] as const)
          .catch(() => undefined);
      }
    });
  };
  return {
    async open(label: "main" | "panel", answers: FakeConfig["answers"] = {}, options: { clock?: boolean } = {}) {
      const p = await openPage(suite.browser, suite.server.url, { answers: { ...baseAnswers, ...answers } }, {
        ...options,
        label,
        path: label === "panel" ? "/panel" : "/",
        beforeGoto: relay(label),
      });
      open.push(p);
      return p;
    },
  };
}

const engine = <T,>(p: OpenPage, fn: (e: NonNullable<Window["__engine"]>) => T) =>
  p.page.evaluate(`(${fn.toString()})(window.__engine)`) as Promise<T>;
const traceOf = (p: OpenPage, type: string) =>
  p.page.evaluate((ty) => window.__engine!.trace.filter((r) => r.type === ty).map((r) => r.data), type);
const emittedBy = (p: OpenPage, event: string) =>
  p.page.evaluate((e) => (window as any).__fake.emitted.filter((x: { event: string }) => x.event === e), event) as Promise<
    { event: string; payload: any; target?: string }[]
  >;

async function mainPage(b: ReturnType<typeof bus>) {
  const p = await b.open("main");
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

async function startMeeting(p: OpenPage) {
  const { page } = p;
  await page.getByRole("button", { name: "Start meeting" }).click();
  await page.getByTestId("capture-view").waitFor();
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  await pop.getByRole("button", { name: "Online call" }).click();
  await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
  await pop.getByTestId("popover-start").click();
  await until(async () => (await engine(p, (e) => e.starts.length)) === 1, "engine start");
}

describe("main page and panel", () => {
  it("mirrors the running meeting, carries notes and the stop request, and shows the panel with the meeting", async () => {
    const b = bus();
    const main = await mainPage(b);
    expect(await main.calls("panel_show")).toHaveLength(0);
    await startMeeting(main);
    await main.page.evaluate(() => window.__engine!.set({ state: "connecting" }));
    await until(async () => (await main.calls("panel_show")).length === 1, "panel_show");

    // The panel opens mid-meeting: "panel:ready" brings the latest snapshot at once, well before
    // the heartbeat.
    const panel = await b.open("panel");
    const opened = Date.now();
    const pp = panel.page;
    await pp.getByTestId("panel-stop").waitFor();
    expect(Date.now() - opened).toBeLessThan(3_000);
    expect(await pp.getByTestId("panel-stop").textContent()).toBe("Cancel");
    expect(await pp.getByTestId("panel-phase").textContent()).toBe("starting…");
    expect(await pp.getByTestId("panel-camera").isDisabled()).toBe(true);

    await main.page.evaluate(() => {
      window.__engine!.reset(false);
      window.__engine!.set({ state: "live", eventId: "ev-1", legStatus: { you: true, them: null } });
    });
    await until(async () => (await pp.getByTestId("panel-stop").textContent()) === "Stop", "Stop label");
    expect(await pp.getByTestId("panel-phase").count()).toBe(0);
    expect(await pp.getByTestId("panel-camera").isDisabled()).toBe(false);
    await main.page.evaluate(() => {
      window.__engine!.push({ leg: "you", kind: "final", text: "God morgen alle" });
      window.__engine!.push({ leg: "you", kind: "interim", text: "neste sak" });
    });
    await until(async () => (await pp.getByTestId("panel-interim").count()) === 1, "interim line");
    expect(await pp.getByTestId("panel-line").allTextContents()).toEqual(["original God morgen alle"]);
    expect(await pp.getByTestId("panel-interim").textContent()).toBe("original · not final yet neste sak");

    // Notes: blanks send nothing and stay; the rest arrives trimmed and comes back in the snapshot.
    await pp.getByRole("tab", { name: "Notes" }).click();
    const field = pp.getByTestId("panel-quick-note");
    await field.click();
    await field.fill("   ");
    await field.press("Enter");
    expect(await field.inputValue()).toBe("   ");
    await field.fill("  Send the budget  ");
    await field.press("Enter");
    expect(await field.inputValue()).toBe("");
    await until(async () => (await pp.getByTestId("panel-note").count()) === 1, "note in panel");
    expect(await pp.getByTestId("panel-note").textContent()).toMatch(/^\d\d:\d\d Send the budget$/);
    expect((await emittedBy(panel, "panel:note")).map((e) => [e.payload, e.target])).toEqual([[{ text: "Send the budget" }, "main"]]);
    expect((await emittedBy(panel, "panel:keyboard")).map((e) => e.target)).toEqual([undefined]);
    expect(await main.page.getByRole("textbox", { name: /^Note / }).last().inputValue()).toBe("Send the budget");

    // The window buttons go to the back end as global events.
    await pp.getByRole("button", { name: "Show Capture" }).click();
    await pp.getByRole("button", { name: "Move to other display" }).click();
    expect((await emittedBy(panel, "panel:show-main")).map((e) => e.target)).toEqual([undefined]);
    expect((await emittedBy(panel, "panel:move-display")).map((e) => e.target)).toEqual([undefined]);

    // Snapshots: one origin, counting up.
    const snaps = await emittedBy(main, "panel:snapshot");
    expect(snaps.every((s) => s.target === "panel" && s.payload.origin === snaps[0].payload.origin)).toBe(true);
    expect(snaps.map((s) => s.payload.seq)).toEqual(snaps.map((_, i) => i + 1));

    await pp.getByTestId("panel-stop").click();
    await until(async () => (await engine(main, (e) => e.stops)) === 1, "engine stop");
    await main.page.evaluate(() => window.__engine!.set({ state: "disconnected" }));
    await until(async () => (await main.calls("panel_hide")).length === 1, "panel_hide");
    await until(async () => (await pp.getByTestId("panel-stop").count()) === 0, "stop button gone");
    expect(await main.calls("panel_show")).toHaveLength(1);
  });

  it("sends a pasted image to the main page, which adds it to the meeting and lists it back, and traces both sides", { timeout: 120_000 }, async () => {
    const b = bus();
    const main = await mainPage(b);
    await startMeeting(main);
    await main.page.evaluate(() => {
      window.__engine!.reset(false);
      window.__engine!.set({ state: "live", eventId: "ev-2", legStatus: { you: true, them: null } });
    });
    const panel = await b.open("panel");
    const pp = panel.page;
    await pp.getByTestId("panel-stop").waitFor();
    await pp.getByRole("tab", { name: "Images" }).click();
    const png = makePng(4, 3);
    // A paste of a PNG; a GIF gives the unsupported notice and is not sent.
    const paste = (bytes: number[], type: string) =>
      pp.evaluate(
        ([b, ty]) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(b as number[])], "x", { type: ty as string }));
          return document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, cancelable: true }));
        },
        [bytes, type] as const,
      );
    expect(await paste([71, 73, 70], "image/gif")).toBe(false);
    expect(await pp.getByTestId("panel-image-notice").textContent()).toBe("not a supported image — PNG or JPEG only");
    expect(await paste(Array.from(png), "image/png")).toBe(false);
    await until(async () => (await pp.getByTestId("panel-image-status").count()) === 0, "sent and acknowledged");
    await until(async () => (await pp.getByTestId("panel-visual").count()) === 1, "image listed in the panel");
    expect(await pp.getByTestId("panel-visual").textContent()).toContain("photo_01.png");

    const wire = (await emittedBy(panel, "panel:visual")).map((e) => e.payload);
    expect(wire).toHaveLength(1);
    expect(wire[0]).toMatchObject({ v: 1, mime: "image/png", source: "paste", size: png.length, data: Buffer.from(png).toString("base64") });
    await until(async () => (await traceOf(main, "panel_visual")).length === 2, "received and report traced");
    const records = await traceOf(main, "panel_visual");
    expect(records[0]).toMatchObject({ at: "received", id: wire[0].id, source: "paste", mime: "image/png", bytes: png.length, accepted: true });
    expect(records[1]).toMatchObject({ at: "report", id: wire[0].id, outcome: "acked", size: png.length });
    expect(typeof records[1].roundTripMs).toBe("number");

    // An image of 3,000,000 bytes travels as four slices of its text and arrives whole.
    await pp.evaluate(() => {
      const bytes = new Uint8Array(3_000_000);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], "big.jpg", { type: "image/jpeg" }));
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, cancelable: true }));
    });
    await until(async () => (await traceOf(main, "panel_visual")).filter((r) => r.at === "report").length === 2, "large image received and reported", 30_000);
    const parts = (await emittedBy(panel, "panel:visual")).slice(1).map((e) => [e.payload.part, e.payload.parts, e.payload.data.length]);
    expect(parts).toEqual([[0, 4, 1_048_576], [1, 4, 1_048_576], [2, 4, 1_048_576], [3, 4, 4_000_000 - 3 * 1_048_576]]);
    expect((await traceOf(main, "panel_visual")).filter((r) => r.at === "received")[1]).toMatchObject({ mime: "image/jpeg", bytes: 3_000_000, wire: 4_000_000 });

    // A malformed image straight onto the main page's bus: refused with a "malformed" ack.
    await main.fire("panel:visual", { ...wire[0], id: "bad", size: png.length + 1 });
    await until(async () => (await emittedBy(main, "panel:visual-ack")).some((e) => e.payload.id === "bad"), "malformed ack");
    const acks = (await emittedBy(main, "panel:visual-ack")).map((e) => [e.payload, e.target]);
    expect(acks[0]).toEqual([{ id: wire[0].id, ok: true }, "panel"]);
    expect(acks).toHaveLength(3);
    expect(acks[2]).toEqual([{ id: "bad", ok: false, reason: "malformed" }, "panel"]);
    expect((await traceOf(main, "panel_visual")).at(-1)).toEqual({ at: "rejected", reason: "corrupt", id: "bad", size: png.length + 1, wire: wire[0].data.length });
  });
});

/** A snapshot as the main page sends it, for tests that play the main page. */
function snapshot(over: Record<string, unknown> = {}) {
  return {
    v: 1, origin: "o", phase: "live", legStatus: { you: true, them: null },
    degradedLegs: { you: false, them: false, unattributed: false }, micMuted: false, dual: false,
    startedAt: "2026-03-02T08:59:55Z", name: "Weekly board meeting with a long name", eventId: null, interim: null,
    tail: [], notes: [], visuals: [], visualsTotal: 0, imagesOpen: true, assistEnabled: false, assists: [],
    screenshotsRead: true, seq: 1, sentAt: 0, ...over,
  };
}

describe("notes in the snapshot", () => {
  it("carry each block's own UUID, which stays when a block before it is removed", async () => {
    const b = bus();
    const main = await mainPage(b);
    const page = main.page;
    await startMeeting(main);
    await page.evaluate(() => window.__engine!.set({ state: "live", eventId: "ev-2", legStatus: { you: true, them: null } }));
    await page.getByRole("textbox", { name: "Notes" }).fill("first");
    const blocks = page.getByRole("textbox", { name: /^Note / });
    await blocks.first().press("Enter");
    await blocks.nth(1).fill("second");
    await blocks.nth(1).press("Enter");
    await blocks.nth(2).fill("third");
    const lastNotes = async () =>
      ((await emittedBy(main, "panel:snapshot")).at(-1)?.payload.notes ?? []) as { id: string; text: string }[];
    await until(async () => (await lastNotes()).map((n) => n.text).join() === "first,second,third", "three notes sent");
    const before = await lastNotes();
    for (const n of before) expect(n.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(new Set(before.map((n) => n.id)).size).toBe(3);
    // The middle block emptied and removed: the others keep their ids.
    await blocks.nth(1).fill("");
    await blocks.nth(1).press("Backspace");
    await until(async () => (await lastNotes()).map((n) => n.text).join() === "first,third", "middle note gone");
    expect((await lastNotes()).map((n) => n.id)).toEqual([before[0].id, before[2].id]);
  });
});

describe("panel alone", () => {
  it("shows each image's state in the main page's words: pending, failed, unavailable and the photo limits", async () => {
    const panel = await openPage(suite.browser, suite.server.url, {}, { label: "panel", path: "/panel" });
    open.push(panel);
    const pp = panel.page;
    const base = { at: "2026-03-02T08:59:00Z", source: "camera" };
    const cases: [Record<string, unknown>, string][] = [
      [{ status: "pending" }, "describing…"],
      [{ status: "pending", kind: "screenshot", source: "screen" }, "reading…"],
      [{ status: "failed", failure: "failed" }, "no description — failed"],
      [{ status: "failed", failure: "unavailable" }, "no description — not available"],
      [{ status: "failed", failure: "failed", photoLimit: { kind: "photos" } }, "You've used your photos."],
      [{ status: "failed", failure: "failed", photoLimit: { kind: "credits", limit: 10 } }, "Photo not added. Top up to add more photos."],
      [{ status: "failed", failure: "failed", photoLimit: { kind: "meeting" } }, "You've used this meeting's photos."],
      [{ status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: 12 } }, "You've used this hour's photos. More in 12 minutes."],
      [{ status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: 1 } }, "You've used this hour's photos. More in 1 minute."],
      // A limit of a shape the page does not know is no limit.
      [{ status: "failed", failure: "failed", photoLimit: { kind: "hour", minutes: "soon" } }, "no description — failed"],
      [{ status: "described", kind: "screenshot", text: "Agenda\nItem two" }, "Agenda"],
    ];
    const visuals = cases.map(([v], i) => ({ ...base, id: `v${i}`, file: `photo_${10 + i}.jpg`, ...v }));
    await panel.fire("panel:snapshot", snapshot({ visuals, visualsTotal: visuals.length }));
    await pp.getByRole("tab", { name: "Images" }).click();
    await until(async () => (await pp.getByTestId("panel-visual").count()) === cases.length, "images listed");
    const lines = await pp.getByTestId("panel-visual").allTextContents();
    expect(lines).toEqual(cases.map(([, text], i) => `${lines[i].slice(0, 5)} photo_${10 + i}.jpg ${text}`));
  });

  it("connects, counts the time, lists the last images, and goes stale 10 s after the last snapshot", async () => {
    const panel = await openPage(suite.browser, suite.server.url, {}, { label: "panel", path: "/panel", clock: true });
    open.push(panel);
    const pp = panel.page;
    expect(await pp.getByText("Connecting to Capture…").count()).toBe(1);
    expect((await emittedBy(panel, "panel:ready")).map((e) => e.target)).toEqual(["main"]);
    await pp.clock.pauseAt(new Date("2026-03-02T09:01:00Z"));
    const visuals = [1, 2, 3].map((n) => ({ id: `v${n}`, file: `photo_0${n}.png`, at: "2026-03-02T08:59:00Z", source: "paste", status: "described", text: `Slide ${n}\nmore` }));
    await panel.fire("panel:snapshot", snapshot({ visuals, visualsTotal: 3 }));
    await pp.getByTestId("panel-elapsed").waitFor();
    expect(await pp.getByTestId("panel-elapsed").textContent()).toBe("00:01:05");
    expect(await pp.getByTestId("panel-name").getAttribute("title")).toBe("Weekly board meeting with a long name");
    await pp.getByRole("tab", { name: "Images" }).click();
    expect(await pp.getByTestId("panel-visual").count()).toBe(3);
    expect(await pp.getByTestId("panel-all-images").count()).toBe(0);
    expect(await pp.getByTestId("panel-visual").first().textContent()).toContain("photo_01.png Slide 1");
    await panel.fire("panel:snapshot", snapshot({ visuals, visualsTotal: 4 }));
    await pp.getByTestId("panel-all-images").click();
    expect(await pp.getByTestId("panel-all-images").textContent()).toBe("All 4 images");
    expect((await emittedBy(panel, "panel:open-images")).map((e) => e.target)).toEqual(["main"]);
    // Another version is ignored.
    await panel.fire("panel:snapshot", snapshot({ v: 2, name: "other" }));

    await pp.clock.runFor(9_000);
    expect(await pp.getByTestId("panel-stale").count()).toBe(0);
    expect(await pp.getByTestId("panel-name").textContent()).toBe("Weekly board meeting with a long name");
    await pp.clock.runFor(1_000);
    await pp.getByTestId("panel-stale").waitFor();
    expect(await pp.getByTestId("panel-stale").textContent()).toBe("Lost contact with Capture");
    expect(await pp.getByTestId("panel-stop").isDisabled()).toBe(true);
    expect(await pp.getByTestId("panel-camera").isDisabled()).toBe(true);
    expect(await pp.getByTestId("panel-screenshot").isDisabled()).toBe(true);
    expect(await pp.getByTestId("panel-add-image").isDisabled()).toBe(true);
    await pp.getByRole("tab", { name: "Notes" }).click();
    expect(await pp.getByTestId("panel-quick-note").isDisabled()).toBe(true);
    // A snapshot brings it back.
    await panel.fire("panel:snapshot", snapshot());
    await until(async () => (await pp.getByTestId("panel-stale").count()) === 0, "fresh again");
    expect(await pp.getByTestId("panel-quick-note").isDisabled()).toBe(false);
  });

  it("waits 10 s for an acknowledgement, reports a late one, and refuses an image over 64 MiB before sending", async () => {
    const panel = await openPage(suite.browser, suite.server.url, {}, { label: "panel", path: "/panel", clock: true });
    open.push(panel);
    const pp = panel.page;
    await panel.fire("panel:snapshot", snapshot());
    await pp.getByRole("tab", { name: "Images" }).click();
    await pp.clock.pauseAt(new Date("2026-03-02T09:01:00Z"));
    const fresh = () => panel.fire("panel:snapshot", snapshot());

    const png = makePng(2, 2);
    await pp.getByTestId("panel-image-picker").setInputFiles({ name: "a.png", mimeType: "image/png", buffer: Buffer.from(png) });
    await until(async () => (await emittedBy(panel, "panel:visual")).length === 1, "image sent");
    expect(await pp.getByTestId("panel-image-status").textContent()).toBe(`sending ${png.length} B…`);
    const id = (await emittedBy(panel, "panel:visual"))[0].payload.id;
    expect((await emittedBy(panel, "panel:visual"))[0].payload.source).toBe("file");
    await fresh();
    await pp.clock.runFor(9_999);
    expect(await pp.getByTestId("panel-image-notice").count()).toBe(0);
    await pp.clock.runFor(1);
    await pp.getByTestId("panel-image-notice").waitFor();
    expect(await pp.getByTestId("panel-image-notice").textContent()).toBe(
      `no confirmation from Capture for the image (${png.length} B) — check Images in the Capture window`,
    );
    await panel.fire("panel:visual-ack", { id, ok: true });
    await panel.fire("panel:visual-ack", { id, ok: true });
    await panel.fire("panel:visual-ack", { id: "unknown", ok: true });
    const reports = (await emittedBy(panel, "panel:visual-report")).map((e) => e.payload);
    expect(reports.map((r) => [r.id, r.outcome])).toEqual([[id, "no_ack"], [id, "acked_late"]]);
    expect(reports[0].roundTripMs).toBeGreaterThanOrEqual(10_000);

    // Acked in time: the notice clears.
    await pp.getByTestId("panel-image-picker").setInputFiles({ name: "b.png", mimeType: "image/png", buffer: Buffer.from(png) });
    await until(async () => (await emittedBy(panel, "panel:visual")).length === 2, "second image sent");
    await panel.fire("panel:visual-ack", { id: (await emittedBy(panel, "panel:visual"))[1].payload.id, ok: true });
    await until(async () => (await pp.getByTestId("panel-image-status").count()) === 0, "notice cleared");

    // A refusal, whatever reason the main page gives, reads as the meeting no longer running.
    await pp.getByTestId("panel-image-picker").setInputFiles({ name: "c.png", mimeType: "image/png", buffer: Buffer.from(png) });
    await until(async () => (await emittedBy(panel, "panel:visual")).length === 3, "third image sent");
    await panel.fire("panel:visual-ack", { id: (await emittedBy(panel, "panel:visual"))[2].payload.id, ok: false, reason: "malformed" });
    await until(async () => (await pp.getByTestId("panel-image-notice").count()) === 1, "refused notice");
    expect(await pp.getByTestId("panel-image-notice").textContent()).toBe("not added — the meeting is no longer running");

    // 70,000,000 bytes: not sent, reported, and the notice names both sizes.
    await fresh();
    await pp.clock.runFor(50);
    await pp.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(70_000_000)], "big.jpg", { type: "image/jpeg" }));
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, cancelable: true }));
    });
    await until(async () => ((await pp.getByTestId("panel-image-notice").textContent()) ?? "").startsWith("not sent"), "too large notice");
    expect(await pp.getByTestId("panel-image-notice").textContent()).toBe(
      "not sent — 70.0 MB is over the panel's 67.1 MB limit; add it from the Capture window",
    );
    expect(await emittedBy(panel, "panel:visual")).toHaveLength(3);
    const last = (await emittedBy(panel, "panel:visual-report")).at(-1)!.payload;
    expect(last).toMatchObject({ size: 70_000_000, wire: 0, encodeMs: 0, emitMs: 0, outcome: "too_large" });

    // A GIF refused while an earlier image waits for its confirmation keeps its notice when the
    // confirmation comes.
    await pp.getByTestId("panel-image-picker").setInputFiles({ name: "d.png", mimeType: "image/png", buffer: Buffer.from(png) });
    await until(async () => (await emittedBy(panel, "panel:visual")).length === 4, "fourth image sent");
    await pp.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array([71, 73, 70])], "x.gif", { type: "image/gif" }));
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, cancelable: true }));
    });
    await until(async () => ((await pp.getByTestId("panel-image-notice").textContent()) ?? "").startsWith("not a supported"), "GIF notice");
    await panel.fire("panel:visual-ack", { id: (await emittedBy(panel, "panel:visual"))[3].payload.id, ok: true });
    // The image's "sending" line goes in the same update that would clear the notice.
    await until(async () => !((await pp.getByTestId("panel-image-status").textContent()) ?? "").includes("sending"), "fourth image confirmed");
    expect(await pp.getByTestId("panel-image-notice").textContent()).toBe("not a supported image — PNG or JPEG only");
  });
});

/** Where the panel's parts are drawn, as the user sees them. */
function panelLayout(pp: Page) {
  return pp.evaluate(() => {
    const box = (el: Element | null) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const q = (id: string) => document.querySelector(`[data-testid="${id}"]`);
    const list = document.querySelector('[role="tabpanel"] .panel-lines');
    const name = q("panel-name") as HTMLElement;
    const doc = document.documentElement;
    return {
      width: innerWidth,
      height: innerHeight,
      pageOverflowX: doc.scrollWidth - doc.clientWidth,
      pageOverflowY: doc.scrollHeight - doc.clientHeight,
      // Anything drawn past the right edge, by its test id or class.
      outside: Array.from(document.querySelectorAll("main *"))
        .filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5)
        .map((e) => e.getAttribute("data-testid") ?? e.className),
      dots: Array.from(document.querySelectorAll('[data-testid="leg-dot"]')).map(box),
      elapsed: box(q("panel-elapsed")),
      showMain: box(q("panel-show-main")),
      moveDisplay: box(q("panel-move-display")),
      stop: box(q("panel-stop")),
      nameCut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis",
      tabs: box(q("panel-tabs")),
      list: list && { box: box(list), scrollHeight: list.scrollHeight, clientHeight: list.clientHeight, scrollTop: list.scrollTop },
      lastLine: box(list?.lastElementChild ?? null),
    };
  });
}

/** The checks that hold at every panel width with a list longer than the panel. */
function expectPanelDrawn(l: Awaited<ReturnType<typeof panelLayout>>) {
  // Nothing wider than the panel, and the page itself never scrolls.
  expect(l.outside).toEqual([]);
  expect(l.pageOverflowX).toBe(0);
  expect(l.pageOverflowY).toBe(0);
  // The first row holds apart the dots, the clock and, at the right, the window buttons and Stop.
  const [you, them] = l.dots;
  expect(them!.left).toBeGreaterThan(you!.right);
  expect(l.elapsed!.left).toBeGreaterThan(them!.right + 2);
  expect(l.showMain!.left).toBeGreaterThan(l.elapsed!.right);
  expect(l.moveDisplay!.left).toBeGreaterThanOrEqual(l.showMain!.right);
  expect(l.stop!.left).toBeGreaterThan(l.moveDisplay!.right);
  expect(l.stop!.right).toBeGreaterThan(l.width - 20);
  const rowTops = [l.elapsed, l.showMain, l.moveDisplay, l.stop].map((b) => b!.top);
  expect(Math.max(...rowTops) - Math.min(...rowTops)).toBeLessThan(12);
  expect(l.nameCut).toBe(true);
  // The tab bar ends at the window's bottom; the list between fills the rest, scrolled to its end.
  expect(Math.abs(l.tabs!.bottom - l.height)).toBeLessThan(1);
  expect(l.list!.box!.bottom).toBeLessThanOrEqual(l.tabs!.top + 0.5);
  expect(l.list!.scrollHeight).toBeGreaterThan(l.list!.clientHeight);
  expect(l.list!.scrollTop + l.list!.clientHeight).toBeGreaterThanOrEqual(l.list!.scrollHeight - 1);
  expect(l.lastLine!.bottom).toBeLessThanOrEqual(l.list!.box!.bottom + 0.5);
}

describe("panel layout", () => {
  const words = "the harbour budget is approved and the lighthouse release ships on Friday after the review";
  const tail = Array.from({ length: 40 }, (_, i) =>
    i % 2 === 0
      ? { kind: "source", text: `${i} ${words}`, ts: 1000 + i, speaker: i % 4 === 0 ? "you" : "them" }
      : { kind: "translation", text: `${i} ${words}`, ts: 1000 + i, lang: "de" },
  );
  // One word longer than the panel is wide.
  tail.push({ kind: "source", text: "https://example.com/" + "x".repeat(120), ts: 2000, speaker: "them" });
  const notes = Array.from({ length: 40 }, (_, i) => ({ id: `n${i}`, at: "2026-03-02T09:00:00Z", text: `note ${i}\n${words}` }));
  const busy = (over: Record<string, unknown> = {}) =>
    snapshot({
      dual: true, legStatus: { you: true, them: true },
      startedAt: new Date(Date.now() - 17_000).toISOString(),
      name: "Quarterly harbour and lighthouse budget review with the whole regional board, the port authority and the shipping line", interim: { text: "and the next point is", speaker: "you" },
      tail, notes, ...over,
    });

  it("keeps the header, the scrolled list and the bottom tab bar in the panel at its narrowest and widest", async () => {
    const panel = await openPage(suite.browser, suite.server.url, {}, { label: "panel", path: "/panel" });
    open.push(panel);
    const pp = panel.page;
    await pp.setViewportSize({ width: 240, height: 700 });
    await panel.fire("panel:snapshot", busy());
    await pp.getByTestId("panel-interim").waitFor();
    await until(async () => (await panelLayout(pp)).list?.scrollTop! > 0, "transcript scrolled");
    expectPanelDrawn(await panelLayout(pp));

    // Source lines and the interim line dimmed, translations at full strength, the interim in italics.
    const looks = await pp.evaluate(() => {
      const look = (sel: string) => {
        const style = getComputedStyle(document.querySelector(sel)!);
        return { color: style.color, fontStyle: style.fontStyle };
      };
      return {
        source: look('[data-kind="source"] .panel-text'),
        translation: look('[data-kind="translation"] .panel-text'),
        interim: look('[data-testid="panel-interim"] .panel-text'),
        interimTag: look('[data-testid="panel-interim"] .panel-tag'),
        body: getComputedStyle(document.body).color,
      };
    });
    expect(looks.translation.color).toBe(looks.body);
    expect(looks.source.color).not.toBe(looks.body);
    expect(looks.interim.color).toBe(looks.source.color);
    expect(looks.interim.fontStyle).toBe("italic");
    expect(looks.source.fontStyle).toBe("normal");
    expect(looks.interimTag.fontStyle).toBe("italic");

    // At the widest the next line is brought into view as well.
    await pp.setViewportSize({ width: 640, height: 900 });
    await panel.fire("panel:snapshot", busy({ tail: [...tail, { kind: "translation", text: "the last word", ts: 3000, lang: "de" }] }));
    await until(async () => ((await pp.getByTestId("panel-line").last().textContent()) ?? "").endsWith("the last word"), "new line");
    await until(async () => {
      const l = (await panelLayout(pp)).list!;
      return l.scrollTop + l.clientHeight >= l.scrollHeight - 1;
    }, "transcript at its end");
    expectPanelDrawn(await panelLayout(pp));

    // Just wide enough for the window buttons' names, while starting: "Cancel" is Stop's longer label.
    await pp.setViewportSize({ width: 480, height: 800 });
    await panel.fire("panel:snapshot", busy({ phase: "starting", tail: [...tail, { kind: "translation", text: "one more", ts: 3001, lang: "de" }] }));
    await until(async () => (await pp.getByTestId("panel-stop").textContent()) === "Cancel", "Cancel");
    await until(async () => {
      const l = (await panelLayout(pp)).list!;
      return l.scrollTop + l.clientHeight >= l.scrollHeight - 1;
    }, "transcript at its end");
    expect(await pp.getByText("Move to other display").isVisible()).toBe(true);
    expectPanelDrawn(await panelLayout(pp));

    // The open tab is marked; Notes keep their quick note above the tab bar, the notes scrolled to their end.
    await pp.setViewportSize({ width: 240, height: 700 });
    await pp.getByRole("tab", { name: "Notes" }).click();
    await pp.getByTestId("panel-quick-note").waitFor();
    const tabs = await pp.evaluate(() =>
      Array.from(document.querySelectorAll('[role="tab"]')).map((b) => {
        const s = getComputedStyle(b);
        return { name: b.textContent, selected: b.getAttribute("aria-selected"), mark: s.borderTopColor, weight: s.fontWeight, color: s.color };
      }),
    );
    expect(tabs.map((x) => [x.name, x.selected])).toEqual([["Transcript", "false"], ["Notes", "true"], ["Images", "false"]]);
    const [closed, opened] = [tabs[0], tabs[1]];
    expect(opened.mark).not.toBe(closed.mark);
    expect(closed.mark).toBe(tabs[2].mark);
    expect(Number(opened.weight)).toBeGreaterThan(Number(closed.weight));
    expect(opened.color).not.toBe(closed.color);
    await until(async () => (await panelLayout(pp)).list?.scrollTop! > 0, "notes scrolled");
    const notesLayout = await panelLayout(pp);
    expectPanelDrawn(notesLayout);
    const field = (await pp.getByTestId("panel-quick-note").boundingBox())!;
    expect(field.y).toBeGreaterThanOrEqual(notesLayout.list!.box!.bottom);
    expect(field.y + field.height).toBeLessThanOrEqual(notesLayout.tabs!.top);
    expect(field.width).toBeGreaterThan(200);
  });
});
