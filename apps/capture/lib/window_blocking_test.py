#!/usr/bin/env python3
"""Long waits of the real zonte_capture: they never hold up a file write, and never a quit.

Run by CTest inside xvfb-run. The main page starts six web requests to a loopback server that
holds every answer back, then writes a file through the fs plug-in: the write must complete
while all six are still in flight. Then, with the six requests and a read of a FIFO (that no one
ever writes) in flight, the main window is closed: the program must leave on its own, with exit
code 0 and without leaving zonte-index behind, well before any of those waits would end.
Times are printed; the only time checked is a generous bound on the quit, which without the
bound on the exit sequence is about five minutes (the web requests' own limit) or forever.
"""
import http.server
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Driver, arguments, check, check_no_faults, end_session, program_env,  # noqa: E402
                         run_window_test, wait_for_code, wait_page, wait_until, wrapper)

SLOW_REQUESTS = 6
# The quit must end well inside this, measured from the window's close request.
QUIT_LIMIT_S = 8


class SlowServer:
    """Counts requests as they arrive and answers none until released (or 120 s pass)."""

    def __init__(self):
        self.arrived = 0
        self.answered = 0
        self.lock = threading.Lock()
        self.release = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with outer.lock:
                    outer.arrived += 1
                outer.release.wait(120)
                try:
                    self.send_response(200)
                    self.send_header("Content-Length", "4")
                    self.end_headers()
                    self.wfile.write(b"late")
                except OSError:
                    pass
                with outer.lock:
                    outer.answered += 1

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def counts(self):
        with self.lock:
            return self.arrived, self.answered

    def stop(self):
        self.release.set()
        self.server.shutdown()


START_SLOW = r"""
const [url, n] = arguments;
window.__slow = [];
for (let i = 0; i < n; i++) {
  window.__slow.push(window.__ZONTE__.invoke("plugin:http|fetch", {request: {url: url + "?" + i, method: "GET"}})
    .then(() => "answered", (e) => "failed: " + e));
}
return true;
"""

TIMED_WRITE = r"""
const z = window.__ZONTE__;
await z.invoke("plugin:fs|mkdir", {path: "Zonte", options: {baseDir: "document", recursive: true}});
const headers = {path: encodeURIComponent("Zonte/probe.txt"), options: JSON.stringify({baseDir: "document"})};
const start = performance.now();
const write = z.invokeRaw("plugin:fs|write_text_file", new TextEncoder().encode("hello"), headers)
  .then(() => "written", (e) => "failed: " + JSON.stringify(e));
const outcome = await Promise.race([write, new Promise((r) => setTimeout(() => r("no answer in 20 s"), 20000))]);
return {outcome, ms: performance.now() - start};
"""

START_FIFO_READ = r"""
window.__fifo = window.__ZONTE__.invoke("plugin:fs|read_file", {path: "Zonte/never.fifo", options: {baseDir: "document"}})
  .then(() => "read", (e) => "failed: " + e);
return true;
"""


def index_children(home):
    p = subprocess.run(["pgrep", "-f", "zonte-index.*" + home], capture_output=True, text=True)
    return p.stdout.split()


def main(test):
    a = arguments("--program", "--webdriver")

    home = test.home
    env = program_env(home)
    os.makedirs(os.path.join(home, "Documents", "Zonte"), exist_ok=True)
    slow = test.keep(SlowServer())
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    check(wait_until(lambda: index_children(home), 20), "zonte-index runs as the program's child")

    # 1. Six slow web requests in flight, then a small write.
    driver.run(s, START_SLOW, f"http://127.0.0.1:{slow.port}/slow", SLOW_REQUESTS)
    check(wait_until(lambda: slow.counts()[0] == SLOW_REQUESTS, 20),
          f"all {SLOW_REQUESTS} web requests reached the server ({slow.counts()})")
    r = driver.run(s, TIMED_WRITE)
    arrived, answered = slow.counts()
    print(f"write with {SLOW_REQUESTS} web requests in flight: {r}", flush=True)
    check(r.get("outcome") == "written", f"the write completes ({r})")
    check(answered == 0, f"...while every web request is still waiting ({arrived} arrived, {answered} answered)")
    probe = os.path.join(home, "Documents", "Zonte", "probe.txt")
    with open(probe, "rb") as f:
        check(f.read() == b"hello", "the written file holds the bytes")

    # 2. Quit with the six requests and a read that never ends in flight.
    fifo = os.path.join(home, "Documents", "Zonte", "never.fifo")
    os.mkfifo(fifo)
    driver.run(s, START_FIFO_READ)
    time.sleep(0.5)
    started = time.time()
    try:
        driver.request("DELETE", f"/session/{s}/window", timeout=15)
    except (RuntimeError, OSError):
        pass  # the program may be gone before the driver answers
    code = wait_for_code(program, 60)
    took = time.time() - started
    print(f"quit with waits in flight took {took:.2f} s (code {code})", flush=True)
    check(code == 0, f"the program exits 0 with waits in flight (got {code})")
    check(took < QUIT_LIMIT_S, f"...within {QUIT_LIMIT_S} s of the close ({took:.2f} s)")
    check(wait_until(lambda: not index_children(home), 5), "no zonte-index is left behind")
    check(slow.counts()[1] == 0, "the quit did not wait for the web requests to be answered")
    with open(program + ".err", errors="replace") as f:
        print(f.read()[-3000:])
    check_no_faults(program, "quit with waits in flight")
    end_session(driver, s)


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-blocking-"))
