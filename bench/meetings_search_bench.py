#!/usr/bin/env python3
"""Search in the real program's Meetings module, typed as a user types it (prints figures, asserts
nothing).

  xvfb-run -a python3 bench/meetings_search_bench.py --program build/bin/zonte_capture \
      --webdriver /usr/bin/WebKitWebDriver [--meetings 1000] [--runs 5] [--work DIR] [--trace]

Writes (or, with the same --work folder, reuses) a dense corpus: meetings of about 50 KB of text
from a small vocabulary, so that "harbour", "lighthouse" and "ferry" are in every meeting,
"kakapo" in about one in fifty and "zebrafish" in one. Then, in one run:

- zonte-index alone reads the folder into a fresh index (the first scan);
- the real program starts with an empty index and the Meetings module open: the time until the
  footer counts every meeting is the same first scan as the program runs it;
- each query is typed into the search box (a key every 60 ms), and the time from the last key
  until its hit cards with marked snippets are on screen is taken, the 250 ms typing pause
  included; then the same query through the page bridge alone (`index_search`), and rg over the
  same folder (`rg -l -i -w`, any of the words).

--trace puts a relay between the program and zonte-index that logs every request line and its
answer, so that each typed query is split into: before the request left, the index's answer, and
from the answer to the cards on screen; it also counts what the page asked for during the scan.
The relay costs a little itself, so the plain figures are the ones to quote.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps", "capture", "lib"))
from window_test import Driver, openbox, program_env, stop_process, wait_page, wrapper  # noqa: E402

COMMON = ["harbour", "lighthouse", "ferry"]
QUERIES = ["zebrafish", "kakapo", "lighthouse", "harbour", "lighthouse ferry"]

VOCABULARY = (
    "the a and of to in we our team will should could about with from this that next week "
    "budget plan roadmap customer release review launch quarter meeting project design report "
    "update schedule deadline risk issue feature support sales market product partner contract "
    "invoice travel office server client mobile screen window account login storage backup data "
    "model search index folder picture summary notes speaker agenda action owner follow decision "
    "question answer number figure chart trend growth cost price order stock supply demand city "
    "river bridge tower garden island forest mountain valley coast beach ocean north south east "
    "west morning evening monday tuesday wednesday thursday friday spring summer autumn winter "
    "green blue red yellow orange purple silver golden quiet loud early late quick slow simple "
    "clear ready open closed first last second third many few more less good great small large"
).split() + COMMON


def corpus_meeting(rng, i, rare):
    """meeting.json and the text files of meeting `i`; `rare` words go into its transcript."""
    day = 1 + i % 28
    month = 1 + (i // 28) % 12
    name = f"meeting-{i:05d}_2025-{month:02d}-{day:02d}_{9 + i % 8:02d}{i % 60:02d}00"
    start = f"2025-{month:02d}-{day:02d}T{9 + i % 8:02d}:{i % 60:02d}:00.000Z"
    lines = []
    second = 0
    while sum(len(l) for l in lines) < 46_000:
        words = [rng.choice(VOCABULARY) for _ in range(rng.randint(8, 16))]
        side = "YOU" if len(lines) % 2 == 0 else "THEM"
        lines.append(f"[{second // 3600 % 24:02d}:{second // 60 % 60:02d}:{second % 60:02d}] {side}: "
                     + " ".join(words).capitalize() + "\n")
        second += rng.randint(3, 12)
    for word in rare:
        at = rng.randrange(len(lines))
        lines[at] = lines[at].rstrip("\n") + f" {word}\n"
    notes = "".join(f"[00:{k:02d}:00] " + " ".join(rng.choice(VOCABULARY) for _ in range(10)) + "\n" for k in range(20))
    summary = " ".join(rng.choice(VOCABULARY) for _ in range(300)) + ".\n"
    meta = {"schemaVersion": 2, "name": f"Meeting {i}", "participants": "Ada, Bo",
            "startedAt": start, "endedAt": start, "durationSeconds": 1800 + i % 1800, "recordedBy": "zonte-open"}
    return name, {"meeting.json": json.dumps(meta), "transcript.txt": "".join(lines), "notes.txt": notes,
                  "summary_en.txt": summary}


def write_corpus(events, meetings):
    """The corpus under `events`; kept when it already holds that many meetings. Gives its text bytes."""
    marker = os.path.join(os.path.dirname(events), f"{os.path.basename(events)}.done")
    if os.path.exists(marker):
        with open(marker) as f:
            return int(f.read())
    shutil.rmtree(events, ignore_errors=True)
    rng = random.Random(20261217)
    total = 0
    for i in range(meetings):
        rare = (["kakapo"] if i % 50 == 7 else []) + (["zebrafish"] if i == meetings // 2 else [])
        name, files = corpus_meeting(rng, i, rare)
        folder = os.path.join(events, name)
        os.makedirs(folder)
        for file, text in files.items():
            with open(os.path.join(folder, file), "w") as f:
                f.write(text)
            total += len(text.encode())
    with open(marker, "w") as f:
        f.write(str(total))
    return total


def index_alone_scan(index_program, events, folder):
    """Seconds zonte-index alone takes for a first scan of `events` into a fresh index."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    child = subprocess.Popen([index_program, "--events", events, "--index", os.path.join(folder, "meetings.sqlite")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    began = time.monotonic()
    child.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "scan"}) + "\n")
    child.stdin.flush()
    answer = None
    for line in child.stdout:
        message = json.loads(line)
        if message.get("id") == 1:
            answer = message
            break
    took = time.monotonic() - began
    stop_process(child, close_input=True)
    shutil.rmtree(folder, ignore_errors=True)
    return took, answer


RELAY = r'''#!/usr/bin/env python3
# Passes zonte-index's standard streams through and logs each line with its time (epoch ms).
import json, os, subprocess, sys, threading, time
log = open(os.environ["ZONTE_BENCH_TRACE"], "a", buffering=1)
child = subprocess.Popen([REAL] + sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def note(way, line):
    try:
        m = json.loads(line)
    except ValueError:
        m = {}
    log.write(json.dumps({"t": time.time() * 1000, "way": way, "id": m.get("id"), "method": m.get("method"),
                          "q": (m.get("params") or {}).get("q") if isinstance(m.get("params"), dict) else None,
                          "bytes": len(line)}) + "\n")
def down():
    for line in sys.stdin.buffer:
        note("request", line)
        child.stdin.write(line)
        child.stdin.flush()
    child.stdin.close()
threading.Thread(target=down, daemon=True).start()
for line in child.stdout:
    note("answer", line)
    sys.stdout.buffer.write(line)
    sys.stdout.buffer.flush()
sys.exit(child.wait())
'''


def program_folder(home, program, trace):
    """A folder holding the program and, beside it, zonte-index (or the relay in front of it)."""
    folder = os.path.join(home, "bin")
    os.makedirs(folder)
    target = os.path.join(folder, "zonte_capture")
    try:
        os.link(program, target)
    except OSError:
        shutil.copy2(program, target)
    real_index = os.path.join(os.path.dirname(os.path.abspath(program)), "zonte-index")
    index = os.path.join(folder, "zonte-index")
    if trace:
        with open(index, "w") as f:
            f.write(RELAY.replace("[REAL]", json.dumps([real_index])))
        os.chmod(index, 0o755)
    else:
        os.symlink(real_index, index)
    return target


HELPERS = r"""
window.__t = window.__t || {
  now: () => performance.timeOrigin + performance.now(),
  sleep: (ms) => new Promise(r => setTimeout(r, ms)),
  until: async (f, ms = 600000) => { const end = Date.now() + ms; let v; while (!(v = f()) && Date.now() < end) await new Promise(r => setTimeout(r, 20)); return v; },
  q: (s) => document.querySelector(s),
  all: (s) => Array.from(document.querySelectorAll(s)),
  // Resolves once `f` holds after a change of the page, then after the next paint.
  shown: (f, ms = 60000) => new Promise(resolve => {
    const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(window.__t.now()), 0));
    if (f()) return painted();
    const mo = new MutationObserver(() => { if (f()) { mo.disconnect(); painted(); } });
    mo.observe(document.body, {childList: true, subtree: true, characterData: true});
    setTimeout(() => { mo.disconnect(); resolve(null); }, ms);
  }),
};
"""

SCAN = HELPERS + r"""
const {until, q, now, shown} = window.__t;
const count = arguments[0];
await until(() => q('nav a[data-module="meetings"]'));
const began = now();
q('nav a[data-module="meetings"]').click();
const footer = () => (q('[data-testid="meetings-footer"]') || {}).textContent || "";
const ended = await shown(() => footer().startsWith(count + " meetings in the search index"), 900000);
return {began, ended, footer: footer()};
"""

TYPE = HELPERS + r"""
const {until, q, all, now, sleep, shown} = window.__t;
const [text, gap] = arguments;
const words = text.toLowerCase().split(/\s+/);
const box = q('input[type="search"]');
const put = (v) => { box.value = v; box.dispatchEvent(new Event("input", {bubbles: true})); };
put("");
await until(() => !q('[data-testid="hit"]') && all('[data-testid="meeting-row"]').length > 0);
await sleep(400);
box.focus();
// The page's main thread: a beat every 10 ms, and every gap of over 50 ms between beats (a stall).
const stalls = [];
let beat = now();
const heart = setInterval(() => { const t = now(); if (t - beat > 50) stalls.push([beat, t - beat]); beat = t; }, 10);
// The view's own marks of its last request: the typing pause's end, the request sent, its answer
// and the answer's hits in the page.
const mark = (name) => { const e = performance.getEntriesByName(name, "mark").pop(); return e ? performance.timeOrigin + e.startTime : null; };
const began = now();
let typed = 0;
let longest = 0;  // a key that came late may have let a search of the first letters start
// The view's own work for each key: its render (Preact renders in a microtask after the input
// event) and the style and layout that render leaves, forced here rather than in the next frame.
// What a key's stall takes beyond it is WebKit's frame (painting), not the view.
const work = [];
for (let i = 1; i <= text.length; i++) {
  const key = now();
  put(text.slice(0, i));
  if (typed) longest = Math.max(longest, key - typed);
  typed = key;
  await null; await null; await null;
  void document.body.offsetHeight;
  work.push(now() - key);
  if (i < text.length) await sleep(Math.max(0, gap - (now() - key)));
}
// Hits of a search sent during this typing: the view shows the last answer until the new one
// comes, and after a typing typed again that is the same query's.
const cards = () => {
  const marks = all('[data-testid="hit"] mark');
  const sent = mark("meetings:search:sent");
  const rendered = mark("meetings:search:rendered");
  return marks.length > 0 && marks.every(m => words.includes(m.textContent.toLowerCase())) &&
    sent >= began && (rendered === null || rendered >= sent);
};
const at = await shown(cards);
clearInterval(heart);
const steps = {pause: mark("meetings:typing-pause"), sent: mark("meetings:search:sent"), answered: mark("meetings:search:answered"),
               rendered: mark("meetings:search:rendered")};
return {typed, shown: at, longest, work, hits: all('[data-testid="hit"]').length, steps,
        stalls: stalls.filter(([t]) => t >= typed - 100).map(([t, ms]) => [t - typed, ms])};
"""

BRIDGE = HELPERS + r"""
const {now} = window.__t;
const [text, runs] = arguments;
const out = [];
for (let i = 0; i < runs; i++) {
  const began = now();
  const answer = await window.__ZONTE__.invoke("index_search", {params: {q: text}});
  out.push({ms: now() - began, bytes: JSON.stringify(answer).length, hits: answer.hits.length});
}
return out;
"""


def run(driver, session, script, *args, seconds=1800):
    """Driver.run with room for a scan of minutes: the script and the request may take `seconds`."""
    wrapped = ("const done = arguments[arguments.length - 1];"
               "(async () => {" + script + "})().then(done, (e) => done({error: String(e && e.message || e)}));")
    return driver.request("POST", f"/session/{session}/execute/async", {"script": wrapped, "args": list(args)},
                          timeout=seconds)["value"]


def rg_ms(events, text, runs):
    argv = ["rg", "-l", "-i", "-w"]
    for word in text.split():
        argv += ["-e", word]
    argv.append(events)
    samples = []
    for _ in range(runs + 1):
        began = time.monotonic()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples.append((time.monotonic() - began) * 1000)
    return statistics.median(samples[1:])


def read_trace(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def between(trace, start, end):
    return [e for e in trace if start <= e["t"] <= end]


def split_query(trace, run):
    """(ms until the search left, ms of the index, ms from its answer to the screen, requests, answer bytes)."""
    window = between(trace, run["typed"], run["shown"])
    requests = [e for e in window if e["way"] == "request"]
    searches = [e for e in requests if e["method"] == "search"]
    if not searches:
        return None
    sent = searches[-1]
    answer = next((e for e in trace if e["way"] == "answer" and e["id"] == sent["id"] and e["t"] >= sent["t"]), None)
    if answer is None:
        return None
    return (sent["t"] - run["typed"], answer["t"] - sent["t"], run["shown"] - answer["t"],
            [e["method"] for e in requests], answer["bytes"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--webdriver", default="/usr/bin/WebKitWebDriver")
    ap.add_argument("--meetings", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--gap", type=int, default=60, help="ms between typed keys")
    ap.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "zonte-meetings-search-bench"))
    ap.add_argument("--trace", action="store_true")
    ap.add_argument("--no-alone", action="store_true", help="leave out zonte-index's scan alone")
    a = ap.parse_args()

    program = os.path.abspath(a.program)
    index_program = os.path.join(os.path.dirname(program), "zonte-index")
    events = os.path.join(os.path.abspath(a.work), f"events-{a.meetings}")
    began = time.monotonic()
    text_bytes = write_corpus(events, a.meetings)
    print(f"corpus: {a.meetings} meetings, {text_bytes / 1e6:.1f} MB of text ({time.monotonic() - began:.1f} s)", flush=True)

    alone = None
    if not a.no_alone:
        alone, answer = index_alone_scan(index_program, events, os.path.join(os.path.abspath(a.work), f"index-alone-{os.getpid()}"))
        print(f"zonte-index alone, first scan: {alone:.2f} s, {a.meetings / alone:.0f} meetings/s, "
              f"{text_bytes / 1e6 / alone:.2f} MB of text/s ({(answer or {}).get('result')})", flush=True)

    # WebKit may still write its caches while the program ends.
    with tempfile.TemporaryDirectory(prefix="zonte-search-bench-", ignore_cleanup_errors=True) as home:
        os.makedirs(os.path.join(home, "Documents", "Zonte"))
        os.symlink(events, os.path.join(home, "Documents", "Zonte", "events"))
        trace_path = os.path.join(home, "index-trace.log")
        env = program_env(home, ZONTE_BENCH_TRACE=trace_path)
        launcher = wrapper(home, program_folder(home, program, a.trace), "program")
        # A window manager maps and focuses the window as on a desktop, where the user types.
        wm = openbox(env)
        wm.__enter__()
        driver = Driver(a.webdriver, env)
        try:
            s = driver.session(launcher)
            driver.request("POST", f"/session/{s}/timeouts", {"script": 1800 * 1000})
            wait_page(driver, s)
            r = run(driver, s, SCAN, a.meetings)
            if not r.get("ended"):
                print(f"the program's scan did not end: {r}")
                return 1
            took = (r["ended"] - r["began"]) / 1000
            print(f"real program, first scan from opening Meetings: {took:.2f} s, {a.meetings / took:.0f} meetings/s "
                  + (f"({took / alone:.2f} x the index alone)" if alone else ""), flush=True)
            if a.trace:
                during = [e for e in between(read_trace(trace_path), r["began"], r["ended"])]
                asked = {}
                for e in during:
                    if e["way"] == "request":
                        asked[e["method"]] = asked.get(e["method"], 0) + 1
                progress = sum(1 for e in during if e["way"] == "answer" and e["method"] == "progress")
                answered = sum(e["bytes"] for e in during if e["way"] == "answer" and e["method"] is None)
                print(f"  during the scan the page asked {asked}; {progress} progress notifications; "
                      f"{answered / 1e6:.1f} MB of answers", flush=True)

            print(f"\n{'query':<20} {'typed -> cards':>15} {'past the pause':>15} {'bridge only':>12} {'rg':>8}   answer")
            # The queries are typed in turn, never the same one twice running: while a new search
            # is on its way the view still shows the last answer, which would pass for the new one.
            # Typings whose keys came more than 200 ms apart (a stalled machine) are typed again:
            # the pause of 250 ms may have started a search of the first letters.
            typed = {text: [] for text in QUERIES}
            stalled = {text: 0 for text in QUERIES}
            longest = {text: 0.0 for text in QUERIES}
            for round_ in range(a.runs + 1):
                for text in QUERIES:
                    r = {}  # a query out of retries is not typed, and keeps no other query's figures
                    while stalled[text] < 4 * a.runs:
                        r = run(driver, s, TYPE, text, a.gap)
                        if r.get("longest", 0) <= 200:
                            break
                        stalled[text] += 1
                        longest[text] = max(longest[text], r.get("longest", 0))
                    if round_ > 0 and r.get("shown") and r.get("longest", 0) <= 200:
                        typed[text].append(r)
            trace = read_trace(trace_path) if a.trace else []
            for text in QUERIES:
                ok = typed[text]
                bridge = run(driver, s, BRIDGE, text, a.runs + 1)[1:]
                bridge_ms = statistics.median(b["ms"] for b in bridge)
                rg = rg_ms(events, text, a.runs)
                left_out = (f"; {stalled[text]} stalled typings left out (keys up to {longest[text]:.0f} ms apart)"
                            if stalled[text] else "")
                if not ok:
                    print(f"{text:<20} {'-':>15} {'-':>15} {bridge_ms:9.0f} ms {rg:5.0f} ms   no typing in time{left_out}",
                          flush=True)
                    continue
                ms = statistics.median(r["shown"] - r["typed"] for r in ok)
                print(f"{text:<20} {ms:12.0f} ms {ms - 250:12.0f} ms {bridge_ms:9.0f} ms {rg:5.0f} ms   "
                      f"{bridge[0]['hits']} cards, {bridge[0]['bytes'] / 1000:.0f} KB{left_out}", flush=True)
                marked = [r for r in ok if all(r.get("steps", {}).get(k) for k in ("pause", "sent", "answered"))
                          and r["steps"]["pause"] >= r["typed"]]
                if marked:
                    med = lambda f: statistics.median(f(r) for r in marked)
                    worst = max((ms for r in marked for _, ms in r.get("stalls", [])), default=0)
                    print(f"  {'':<18} in the page: pause ends {med(lambda r: r['steps']['pause'] - r['typed']):.0f} ms after the "
                          f"last key, request {med(lambda r: r['steps']['sent'] - r['steps']['pause']):.0f} ms later, "
                          f"answer {med(lambda r: r['steps']['answered'] - r['steps']['sent']):.0f} ms, "
                          f"hits in the page {med(lambda r: (r['steps']['rendered'] or r['shown']) - r['steps']['answered']):.0f} ms "
                          f"after it, painted {med(lambda r: r['shown'] - (r['steps']['rendered'] or r['shown'])):.0f} ms later; "
                          f"longest stall of the page after the last key {worst:.0f} ms", flush=True)
                    later = [ms for r in marked for ms in r.get("work", [])[1:]]
                    first = [r["work"][0] for r in marked if r.get("work")]
                    if later and first:
                        print(f"  {'':<18} the view's own work per key (render, style and layout): "
                              f"{statistics.median(later):.0f} ms, at most {max(later):.0f} ms; the first key "
                              f"(the list gives way to the last hits) {statistics.median(first):.0f} ms", flush=True)
                parts = [p for p in (split_query(trace, r) for r in ok) if p]
                if parts:
                    print(f"  {'':<18} until the request left {statistics.median(p[0] for p in parts):.0f} ms, "
                          f"index {statistics.median(p[1] for p in parts):.0f} ms, "
                          f"answer to screen {statistics.median(p[2] for p in parts):.0f} ms; "
                          f"requests after the last key {parts[0][3]}", flush=True)
            driver.request("DELETE", f"/session/{s}/window")
            try:
                driver.request("DELETE", f"/session/{s}")
            except RuntimeError:
                pass  # closing the last window ended the program, and with it the session
        finally:
            driver.stop()
            wm.__exit__(None, None, None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
