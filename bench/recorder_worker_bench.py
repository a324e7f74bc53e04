#!/usr/bin/env python3
"""The meeting's MP3 recorder workers alone in a WebKitGTK web process (prints figures, asserts
nothing).

  xvfb-run -a python3 bench/recorder_worker_bench.py --build build [--workers 2] [--seconds 40]

The pages' own recorder worker (the built asset, with its encoder) is fed by a page as in a
meeting: a 100 ms frame of 24 kHz sound every 100 ms per worker, over a message port. The page is
served on 127.0.0.1 and shown by the MiniBrowser that ships with the same WebKitGTK library as the
program. Printed: CPU seconds per minute of each thread of the web process, by thread name, so
the encoders' own threads, the JIT and the allocator's threads they keep busy show apart, in
about a minute instead of a whole meeting. The program's environment is passed on, so allocator
or engine settings of the web process can be compared run by run.
"""
import argparse
import functools
import glob
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meeting_bench import ThreadCpu  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

PAGE = """<!doctype html><meta charset="utf-8"><title>recorder bench</title><script type="module">
const q = new URLSearchParams(location.search);
const workers = Number(q.get("workers"));
const FRAME = 2400;
let phase = 0;
const frame = () => {
  // Speech-like enough for the encoder's psychoacoustics: a wandering tone with noise.
  const s = new Int16Array(FRAME);
  for (let i = 0; i < FRAME; i++) {
    s[i] = Math.round(8000 * Math.sin(phase) + 2000 * (Math.random() - 0.5));
    phase += 0.07 + 0.02 * Math.sin(phase / 5000);
  }
  return s.buffer;
};
const ports = [];
for (let w = 0; w < workers; w++) {
  const worker = new Worker(q.get("worker"), { type: "module", name: "recorder-worker" });
  const channel = new MessageChannel();
  worker.postMessage({ type: "init", pcmPort: channel.port1 }, [channel.port1]);
  ports.push(channel.port2);
}
setInterval(() => { for (const p of ports) { const b = frame(); p.postMessage(b, [b]); } }, 100);
</script>"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def guess_type(self, path):
        return "text/javascript" if str(path).endswith(".js") else super().guess_type(path)


def web_processes(home):
    mine = ("HOME=" + home).encode()
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mine not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if comm.startswith("WebKitWebProces"):
            found[int(pid)] = comm
    return found


def worker_threads(pid):
    try:
        names = []
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
        return names.count("WebCore: Worker")
    except OSError:
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the build tree whose pages hold the recorder worker")
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--seconds", type=float, default=40)
    a = ap.parse_args()
    built = glob.glob(os.path.join(a.build, "apps/capture/web/dist/assets/recorder-worker-*.js"))
    if not built:
        print(f"no recorder worker under {a.build}: build the pages first", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="zonte-recorder-bench-") as home:
        site = os.path.join(home, "site")
        os.makedirs(site)
        shutil.copy(built[0], os.path.join(site, "recorder-worker.js"))
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(PAGE)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = (f"http://127.0.0.1:{server.server_address[1]}/index.html"
               f"?workers={a.workers}&worker=recorder-worker.js")
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CONFIG_HOME=os.path.join(home, ".config"))
        browser = subprocess.Popen([MINIBROWSER, url], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            procs = {}
            while time.time() < deadline:
                procs = {p: c for p, c in web_processes(home).items() if worker_threads(p) >= a.workers}
                if procs:
                    break
                time.sleep(0.2)
            if not procs:
                print("the page's workers did not start", file=sys.stderr)
                return 1
            threads = ThreadCpu(procs)
            began = time.time()
            load_at_start = os.getloadavg()
            while time.time() - began < a.seconds:
                time.sleep(0.5)
                threads.sample(procs)
            minutes = (time.time() - began) / 60
            print(f"{a.workers} recorder workers, {minutes * 60:.0f} s; machine load (1/5/15 min) at the start "
                  + " ".join(f"{x:.1f}" for x in load_at_start) + f", {os.cpu_count()} cores")
            total = 0.0
            for comm, named in sorted(threads.by_name().items()):
                for name, (seconds, count) in sorted(named.items(), key=lambda kv: -kv[1][0]):
                    total += seconds
                    if seconds / minutes >= 0.05:
                        many = f" ({count} threads)" if count > 1 else ""
                        print(f"cpu {comm} thread {name}{many}: {seconds / minutes:.2f} s per minute")
            print(f"cpu web process: {total / minutes:.2f} s per minute")
        finally:
            browser.terminate()
            try:
                browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
            server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
