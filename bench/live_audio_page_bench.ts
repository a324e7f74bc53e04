// The page's cost of a two-sided live meeting: main-thread time per second of meeting (Chromium's
// own task-time counter) and the CPU time of all the browser's processes (the page's threads, its
// audio worklets and workers, and the compositor that paints what changed), with the real engine selector, direct engine and audio graph running on
// a fake microphone (a sox tone) and system sound pushed at the back end's rate. Prints figures,
// asserts nothing. Run: cd apps/capture/web && npm run bench:live [-- seconds]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openPage, serveDist } from "../apps/capture/web/e2e/harness";

const SECONDS = Number(process.env.ZONTE_BENCH_SECONDS ?? 10);

/** CPU seconds (user and system) of this process's descendants: the browser it launched. */
function browserCpuSeconds(): number {
  const stats = new Map<number, { ppid: number; cpu: number }>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, "utf8");
      const f = text.slice(text.lastIndexOf(")") + 2).split(" ");
      stats.set(Number(name), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100 });
    } catch {
      /* ended meanwhile */
    }
  }
  const mine = new Set([process.pid]);
  let total = 0;
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, s] of stats) {
      if (!mine.has(pid) && mine.has(s.ppid)) {
        mine.add(pid);
        total += s.cpu;
        grew = true;
      }
    }
  }
  return total;
}

it(`main-thread time of a two-sided meeting over ${SECONDS} s`, async () => {
  const dir = mkdtempSync(join(tmpdir(), "zonte-bench-mic-"));
  const wav = join(dir, "mic.wav");
  execFileSync("sox", ["-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "0.25", "sine", "440", "vol", "0.5", "pad", "0", "0.25", "repeat", "9"]);
  const server = await serveDist();
  const browser = await launchChromium([
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${wav}`,
    "--autoplay-policy=no-user-gesture-required",
  ]);
  try {
    const signedIn = { supported: true, configured: true, direct: true, status: "signedIn", setup: { state: "ready" } };
    const p = await openPage(
      browser,
      server.url,
      {
        answers: {
          set_busy: { result: null },
          login_status_get: { result: signedIn },
          calendar_status_get: { result: { supported: false, providers: [] } },
          check_update: { result: null },
          ai_status_get: { result: { ready: true, account: false } },
          ai_live_start: { result: null },
          ai_live_audio: { result: null },
          ai_live_stop: { result: null },
          meeting_system_connect: { result: null },
          meeting_system_disconnect: { result: null },
        },
      },
      { path: "/?engine=direct" },
    );
    const { page } = p;
    // The fake host keeps every call; drop the parcels' bytes so the log does not grow the heap.
    await page.evaluate(() => {
      const f = (window as any).__fake;
      (window as any).__parcels = 0;
      f.calls.push = function (this: unknown[], c: { cmd: string; body?: number[] }) {
        if (c.cmd === "ai_live_audio") {
          (window as any).__parcels++;
          return 0;
        }
        return Array.prototype.push.call(this, c);
      };
    });
    await page.getByRole("button", { name: "Start meeting" }).click();
    await page.getByTestId("capture-view").waitFor();
    const cdp = await p.context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const metrics = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      return Object.fromEntries(metrics.map((m: { name: string; value: number }) => [m.name, m.value])) as Record<string, number>;
    };
    const rate = (a: Record<string, number>, b: Record<string, number>, name: string) =>
      (((b[name] - a[name]) / (b.Timestamp - a.Timestamp)) * 1000).toFixed(1);
    // The same view without a meeting, for comparison.
    const idle0 = await metrics();
    await new Promise((r) => setTimeout(r, 3000));
    const idle1 = await metrics();
    console.log(`live_audio_page: Capture view without a meeting: main-thread task time ${rate(idle0, idle1, "TaskDuration")} ms/s`);
    await page.getByTestId("header-start").click();
    const pop = page.getByTestId("setup-popover");
    await pop.getByRole("button", { name: "Online call" }).click();
    await pop.getByRole("group", { name: "They speak" }).getByRole("button", { name: "EN" }).click();
    await pop.getByTestId("popover-start").click();
    await page.getByTestId("session-strip").getByText("live").waitFor();
    const id = await page.evaluate(() => {
      const c = (window as any).__fake.callsOf("meeting_system_connect")[0];
      return c.args.channel.__zonte_channel__ as number;
    });
    const measure = async (what: string) => {
      const before = await metrics();
      const cpuBefore = browserCpuSeconds();
      const parcelsBefore = await page.evaluate(() => (window as any).__parcels as number);
      await new Promise((r) => setTimeout(r, SECONDS * 1000));
      const after = await metrics();
      const cpu = browserCpuSeconds() - cpuBefore;
      const parcels = (await page.evaluate(() => (window as any).__parcels as number)) - parcelsBefore;
      const wall = after.Timestamp - before.Timestamp;
      console.log(
        `live_audio_page: ${wall.toFixed(1)} s two-sided meeting, ${what}: main-thread task time ${rate(before, after, "TaskDuration")} ms/s ` +
          `(script ${rate(before, after, "ScriptDuration")}, style ${rate(before, after, "RecalcStyleDuration")}, layout ${rate(before, after, "LayoutDuration")}); ` +
          `${(parcels / wall).toFixed(1)} parcels/s sent; browser processes ${((cpu / wall) * 60).toFixed(1)} s CPU per minute`,
      );
    };
    await new Promise((r) => setTimeout(r, 1000));
    await measure("microphone only (system channel silent)");
    // The back end sends 10 ms chunks of 24 kHz sound.
    await page.evaluate((id) => {
      let n = 0;
      setInterval(() => {
        const s = new Int16Array(240);
        for (let i = 0; i < s.length; i++, n++) s[i] = Math.round((Math.sin((2 * Math.PI * 1000 * n) / 24000) * 16000) / 24);
        (window as any).__fake.push(id, s.buffer);
      }, 10);
    }, id);
    await new Promise((r) => setTimeout(r, 500));
    await measure("microphone and system chunks every 10 ms");
    await p.context.close();
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}, 120_000);
