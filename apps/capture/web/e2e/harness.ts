// Serves the built pages on 127.0.0.1 and drives them in Debian's Chromium with a fake bridge.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { extname, join, normalize, resolve } from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";
import { installFakeHost, type FakeCall, type FakeConfig } from "./fakeHost";

// The page-test build (vite --mode e2e); the test command builds it first.
export const DIST = resolve(process.env.ZONTE_PAGES_DIST || join(import.meta.dirname, "..", "dist-e2e"));
const CHROMIUM = process.env.ZONTE_CHROMIUM ?? "/usr/bin/chromium";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
};

export interface DistServer {
  url: string;
  close(): Promise<void>;
  requests: string[];
}

/** Answers like the program's own origin: known files, "/x" as "x.html", anything else index.html. */
export async function serveDist(): Promise<DistServer> {
  if (!existsSync(join(DIST, "index.html"))) throw new Error(`no built pages in ${DIST}: run npm run build first`);
  const requests: string[] = [];
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    requests.push(path);
    const rel = normalize(path.replace(/\/$/, "")).replace(/^\/+/, "") || "index.html";
    const candidates = [rel, rel + ".html", join(rel, "index.html"), "index.html"];
    for (const c of candidates) {
      const file = join(DIST, c);
      if (!file.startsWith(DIST)) continue;
      try {
        const body = await readFile(file);
        res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
        res.end(body);
        return;
      } catch {
        /* next candidate */
      }
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise<void>((r) => server.close(() => r())),
  };
}

/** Playwright gives every launch a fresh temporary profile (--user-data-dir); `extraArgs` add flags. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

/**
 * A test file's pages: the built pages served and one browser, started before the file's first
 * test and closed after its last; the pages a test opens (pushed on `open`) are closed after it,
 * so that no page of an earlier test (its timers, sound and sockets) runs beside the next one.
 * `extraArgs` may be a function, run when the browser starts (after the file's own earlier
 * beforeAll). A file's own afterEach registered before this call runs after the pages are closed.
 */
export function usePages(extraArgs: string[] | (() => string[]) = []): {
  readonly browser: Browser;
  readonly server: DistServer;
  readonly open: OpenPage[];
} {
  let browser: Browser | undefined;
  let server: DistServer | undefined;
  const open: OpenPage[] = [];
  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium(typeof extraArgs === "function" ? extraArgs() : extraArgs);
  });
  afterEach(async () => {
    for (const p of open.splice(0)) await p.context.close();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get browser() {
      if (!browser) throw new Error("the browser starts in beforeAll");
      return browser;
    },
    get server() {
      if (!server) throw new Error("the page server starts in beforeAll");
      return server;
    },
    open,
  };
}

/** Waits for `check` to hold, looking every `every` ms; fails after `ms` with what it waited for. */
export function untilWithin(defaultMs: number, every = 20) {
  return async (check: () => boolean | Promise<boolean>, what: string, ms = defaultMs): Promise<void> => {
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      if (await check()) return;
      await new Promise((r) => setTimeout(r, every));
    }
    throw new Error("timed out waiting for " + what);
  };
}

/** The login state of a direct setup that is ready and signed in. */
export const signedIn = { supported: true, configured: true, direct: true, status: "signedIn", setup: { state: "ready" } };

/** Quiet answers to what the main page asks at start: idle, signed in, no calendar, no update, AI ready. */
export const startAnswers: FakeConfig["answers"] = {
  set_busy: { result: null },
  login_status_get: { result: signedIn },
  calendar_status_get: { result: { supported: false, providers: [] } },
  check_update: { result: null },
  ai_status_get: { result: { ready: true, account: false } },
  quit_app: { result: null },
};

/** untilWithin 10 s, looking every 20 ms. */
export const until = untilWithin(10_000);

/**
 * Watches for the first element matching `selector` to appear and notes which element had the
 * focus right then: a mutation observer runs before any later task of the page, so the answer is
 * the focus a key pressed as the element shows would reach. The returned function reads the
 * focused element's text back (undefined until the element has appeared).
 */
export async function focusWhenShown(page: Page, selector: string): Promise<() => Promise<string | null | undefined>> {
  const key = await page.evaluate((sel) => {
    const w = window as unknown as Record<string, unknown>;
    const key = `__focusWhenShown${Object.keys(w).filter((k) => k.startsWith("__focusWhenShown")).length}`;
    const observer = new MutationObserver(() => {
      if (!document.querySelector(sel)) return;
      observer.disconnect();
      w[key] = document.activeElement?.textContent ?? null;
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return key;
  }, selector);
  return () => page.evaluate((k) => (window as unknown as Record<string, string | null | undefined>)[k], key);
}

export interface OpenPage {
  context: BrowserContext;
  page: Page;
  /** Errors thrown in the page (uncaught), collected for the test to check. */
  pageErrors: Error[];
  calls(cmd?: string): Promise<FakeCall[]>;
  fire(event: string, payload?: unknown): Promise<void>;
  settle(cmd: string, spec: { result: unknown } | { error: unknown }): Promise<void>;
  setAnswer(cmd: string, spec: unknown): Promise<void>;
  probe(status: Record<string, unknown>): Promise<void>;
  /** Stops the page clock; answers how many page milliseconds have passed since the shell mounted. */
  pauseClock(): Promise<number>;
}

export async function openPage(
  browser: Browser,
  url: string,
  config: FakeConfig,
  options: { clock?: boolean | "paused"; path?: string; label?: string; beforeGoto?: (page: Page) => Promise<void> } = {},
): Promise<OpenPage> {
  const context = await browser.newContext();
  // Nothing but our own server may be reached.
  await context.route(
    (u) => !u.href.startsWith(url) && !u.href.startsWith("data:"),
    (route) => route.abort(),
  );
  const page = await context.newPage();
  const pageErrors: Error[] = [];
  page.on("pageerror", (e) => pageErrors.push(e));
  // Fake timers that run in real time until the test pauses them (the page needs its animation
  // frames to render); see pauseClock.
  // "paused": the page loads with its clock standing still; the test moves it with runFor.
  if (options.clock) await page.clock.install({ time: new Date("2026-03-02T09:00:00Z") });
  if (options.clock === "paused") await page.clock.pauseAt(new Date("2026-03-02T09:00:01Z"));
  await page.addInitScript(installFakeHost, options.label ? { ...config, label: options.label } : config);
  await options.beforeGoto?.(page);
  await page.goto(url + (options.path ?? "/"));
  return {
    context,
    page,
    pageErrors,
    calls: (cmd) =>
      page.evaluate((c) => {
        const f = (window as any).__fake;
        return c ? f.callsOf(c) : f.calls;
      }, cmd),
    fire: (event, payload) => page.evaluate(([e, p]) => (window as any).__fake.fire(e, p), [event, payload] as const),
    settle: (cmd, spec) => page.evaluate(([c, s]) => (window as any).__fake.settle(c, s), [cmd, spec] as const),
    setAnswer: (cmd, spec) => page.evaluate(([c, s]) => (window as any).__fake.setAnswer(c, s), [cmd, spec] as const),
    probe: (status) => page.evaluate((s) => window.__probe!.report(s as never), status),
    async pauseClock() {
      // On a loaded machine the page's clock can pass the chosen moment before pauseAt arrives;
      // then pick a later one.
      for (let attempt = 1; ; attempt++) {
        const { now, mountedAt } = await page.evaluate(() => ({ now: Date.now(), mountedAt: window.__probe!.mountedAt }));
        const at = now + 100 * attempt;
        try {
          await page.clock.pauseAt(at);
          return at - mountedAt;
        } catch (error) {
          if (attempt >= 5 || !String(error).includes("to the past")) throw error;
        }
      }
    },
  };
}

/** Carries the page's web requests (raw bodies included) to a fake server on 127.0.0.1 from this process, as the shell's plug-in would. */
export function webRequests() {
  const bodies = new Map<number, number[]>();
  let rid = 0;
  return async (cmd: string, args: any) => {
    if (cmd === "plugin:http|fetch") {
      const { method, url, headers } = args.request;
      if (new URL(url).hostname !== "127.0.0.1") throw new Error("the page tests reach only 127.0.0.1");
      const body = typeof args.bodyBase64 === "string" ? Buffer.from(args.bodyBase64, "base64") : args.request.body || undefined;
      const res = await fetch(url, { method, headers, body });
      const id = ++rid;
      bodies.set(id, Array.from(new Uint8Array(await res.arrayBuffer())));
      return { rid: id, status: res.status, statusText: res.statusText, headers: [...res.headers], url };
    }
    if (cmd === "plugin:http|fetch_read_body") {
      const b = bodies.get(args.rid);
      bodies.delete(args.rid);
      if (!b) throw new Error("unknown response");
      return b;
    }
    if (cmd === "plugin:http|fetch_cancel") {
      bodies.delete(args.rid);
      return null;
    }
    throw new Error("unknown web request command " + cmd);
  };
}

/** Lets the page reach a fake server: its sockets and streams directly, its plain requests through the shell's plug-in. */
export async function reachServer(p: OpenPage, url: string): Promise<void> {
  await p.context.route((u) => u.href.startsWith(url), (route) => route.continue());
  await p.page.exposeFunction("__zonteHttp", webRequests());
}

/** Opens the main page with startAnswers under the config's own answers, and waits for its test hooks. */
export async function openMainPage(
  pages: { readonly browser: Browser; readonly server: DistServer; readonly open: OpenPage[] },
  config: FakeConfig = {},
  options: Parameters<typeof openPage>[3] = {},
): Promise<OpenPage> {
  const p = await openPage(pages.browser, pages.server.url, { ...config, answers: { ...startAnswers, ...config.answers } }, options);
  pages.open.push(p);
  await p.page.getByRole("heading", { name: "Home" }).waitFor();
  await p.page.waitForFunction(() => window.__probe !== undefined && window.__engine !== undefined);
  return p;
}

/** (Home →) Capture → setup popover → Start: an online call with their language picked, or a meeting in the room. */
export async function startMeeting(p: OpenPage, options: { online?: boolean; theirs?: string; fromHome?: boolean } = {}): Promise<void> {
  const { page } = p;
  if (options.fromHome ?? true) {
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
  }
  await page.getByTestId("header-start").click();
  const pop = page.getByTestId("setup-popover");
  if (options.online ?? true) {
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: options.theirs ?? "EN" }).click();
  } else await pop.getByRole("button", { name: "In the room" }).click();
  await pop.getByTestId("popover-start").click();
}

/** Brings the page-test build's scripted engine live once the page has started it; answers the meeting folder's name. */
export async function goLive(p: OpenPage, eventId: string, twoSided = true): Promise<string> {
  const { page } = p;
  await until(async () => (await page.evaluate(() => window.__engine!.starts.length)) === 1, "engine start");
  await page.evaluate(
    ([id, two]) => {
      window.__engine!.reset(two);
      window.__engine!.set({ state: "live", eventId: id, legStatus: { you: true, them: two ? true : null } });
    },
    [eventId, twoSided] as const,
  );
  await page.getByTestId("session-strip").getByText("live").waitFor();
  await until(async () => (await page.evaluate(() => window.__probe!.meeting())) !== undefined, "meeting folder");
  return (await page.evaluate(() => window.__probe!.meeting()))!.folderName;
}
