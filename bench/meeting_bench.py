#!/usr/bin/env python3
"""A long two-sided meeting through the test build of the real program (prints figures, asserts
nothing).

  xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/meeting_bench.py \
      --program build/tests/zonte_capture_selftest --index build/bin/zonte-index \
      --webdriver /usr/bin/WebKitWebDriver [--minutes 10]

The same machine as tests/whole_meeting (private PulseAudio, espeak-ng speech, sign-in,
Azurite, the AI stand-ins). The sides take turns saying a sentence for --minutes of meeting in
real time (the sound goes through a sound server, which plays at its own pace). Measured:
CPU seconds of zonte_capture, its WebKit processes and zonte-index per minute of meeting (and
per thread, by name, with the machine's load beside them: others' work on a shared machine
changes the figures), the
peak of their summed proportional set size (PSS: shared pages counted once across them, sampled
while the sentences play) with each process's own peak, the summed PSS and each process's at
every minute of the meeting (a steady climb is memory kept that should have been let go),
zonte_capture's PSS at the start and the end of the meeting (it should stay flat), the
delay from the end of each spoken sentence to its final caption on the page, and the time from
Stop to the meeting being found by a search in the Meetings module.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole_meeting"))
import whole_meeting_test as m  # noqa: E402

SENTENCES = {"zonte_near": m.NEAR_SPEECH, "zonte_test": m.FAR_SPEECH}
TAGS = {"zonte_near": "YOU", "zonte_test": "THEM"}


def processes(home, exclude):
    """{pid: comm} of the program's processes (our HOME, not the stand-ins)."""
    out = {}
    for entry in m.our_processes(home, exclude):
        pid, comm = entry.split(":", 1)
        if comm != "program":  # the launcher shell that waits for the program
            out[int(pid)] = comm
    return out


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def thread_cpu(pid):
    """{(tid, thread name): CPU seconds} of the process's threads alive now."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            name = head.split("(", 1)[1]
            out[(int(tid), name)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            pass
    return out


class ThreadCpu:
    """CPU seconds per thread name of each process over the meeting. Threads are read at every
    sample, so one that ends before the meeting does keeps what it used up to its last sample."""

    def __init__(self, procs):
        self.start = {}
        self.last = {}
        for pid, comm in procs.items():
            for key, seconds in thread_cpu(pid).items():
                self.start[(comm, pid) + key] = seconds
        self.sample(procs)

    def sample(self, procs):
        for pid, comm in procs.items():
            for key, seconds in thread_cpu(pid).items():
                self.last[(comm, pid) + key] = seconds

    def by_name(self):
        """{process name: {thread name (digits folded to #): (seconds, number of such threads)}}."""
        out = {}
        for key, seconds in self.last.items():
            comm, name = key[0], "".join("#" if c.isdigit() else c for c in key[3])
            used = seconds - self.start.get(key, 0.0)
            threads = out.setdefault(comm, {})
            total, count = threads.get(name, (0.0, 0))
            threads[name] = (total + used, count + 1)
        return out


def pss_kib(pid):
    """The process's proportional set size: its share of each page it maps, so the libraries and
    shared memory the WebKit processes have in common with zonte_capture are counted once."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PssPeaks:
    """Peaks of the summed PSS and of each process (by name) over the samples taken, and the
    first sample of each minute since `began`."""

    def __init__(self, began):
        self.began = began
        self.total = 0
        self.each = {}
        self.by_minute = []  # (minute, summed KiB, {name: KiB})

    def sample(self, procs):
        now = {pid: pss_kib(pid) for pid in procs}
        self.total = max(self.total, sum(now.values()))
        named = {}
        for pid, kib in now.items():
            self.each[procs[pid]] = max(self.each.get(procs[pid], 0), kib)
            named[procs[pid]] = named.get(procs[pid], 0) + kib
        minute = int((time.time() - self.began) // 60)
        if not self.by_minute or self.by_minute[-1][0] < minute:
            self.by_minute.append((minute, sum(now.values()), named))


def own_pss(procs):
    return sum(pss_kib(p) for p, c in procs.items() if c.startswith("zonte_capture"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--index", required=True)
    ap.add_argument("--webdriver", required=True)
    ap.add_argument("--minutes", type=float, default=10)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="zonte-meeting-bench-") as home:
        stage = m.Stage(home)
        driver = None
        try:
            driver = m.Driver(a.webdriver, stage.env)
            stage.more_pids.add(driver.proc.pid)
            installed = m.install_program(home, a.program, a.index)
            program = m.launcher(home, installed, "program", ["--test-network", stage.network])
            s = driver.session(program)
            page = m.Page(driver, s)
            m.wait_page(driver, s)
            main_window = m.find_window("^Zonte$")
            m.import_setup_and_sign_in(page, stage, main_window)
            m.start_meeting(page, m.TITLE)

            exclude = stage.helper_pids()
            procs = processes(home, exclude)
            cpu_start = {pid: cpu_seconds(pid) for pid in procs}
            own_at_start = own_pss(procs)
            began = time.time()
            pss = PssPeaks(began)
            threads = ThreadCpu(procs)
            load_at_start = os.getloadavg()
            delays = []
            turn = 0
            while time.time() - began < a.minutes * 60:
                sink = "zonte_near" if turn % 2 == 0 else "zonte_test"
                turn += 1
                shown = len([c for c in m.captions_of(page) if c[0] == "source"])
                player = stage.pulse.say(sink, SENTENCES[sink], f"turn-{turn % 2}")
                while player.poll() is None:
                    procs = processes(home, exclude)
                    pss.sample(procs)
                    threads.sample(procs)
                    time.sleep(0.5)
                spoken = time.time()
                while time.time() - spoken < 15:
                    lines = [c for c in m.captions_of(page) if c[0] == "source"]
                    if len(lines) > shown and lines[-1][1] == TAGS[sink]:
                        delays.append(time.time() - spoken)
                        break
                    time.sleep(0.05)
                stage.pulse.players = [p for p in stage.pulse.players if p.poll() is None]
            minutes = (time.time() - began) / 60
            procs = processes(home, exclude)
            threads.sample(procs)
            used = {}
            for pid, comm in procs.items():
                used[comm] = used.get(comm, 0.0) + cpu_seconds(pid) - cpu_start.get(pid, 0.0)
            own_at_end = own_pss(procs)
            load_at_end = os.getloadavg()

            # Stop, the saved dialog closed, the Meetings module opened (it asks the index to scan)
            # and the word typed: as a user would look for the meeting.
            stopped = time.time()
            m.stop_meeting(page)
            hit = m.search_meetings(page, "lighthouse")
            found = bool(hit and m.TITLE in hit.get("hits", [])) and (time.time() - stopped)

            print(f"meeting: {minutes:.2f} min, {turn} sentences, {len(delays)} captions seen")
            # Others' work on the machine slows the meeting's own: the load says how busy it was.
            print("machine load (1/5/15 min): at the start " + " ".join(f"{x:.1f}" for x in load_at_start)
                  + ", at the end " + " ".join(f"{x:.1f}" for x in load_at_end) + f", {os.cpu_count()} cores")
            for comm, seconds in sorted(used.items()):
                print(f"cpu {comm}: {seconds / minutes:.2f} s per minute of meeting")
            print(f"cpu all: {sum(used.values()) / minutes:.2f} s per minute of meeting")
            for comm, named in sorted(threads.by_name().items()):
                for name, (seconds, count) in sorted(named.items(), key=lambda kv: -kv[1][0]):
                    if seconds / minutes >= 0.05:
                        many = f" ({count} threads)" if count > 1 else ""
                        print(f"cpu {comm} thread {name}{many}: {seconds / minutes:.2f} s per minute of meeting")
            print(f"peak PSS, all processes summed: {pss.total / 1024:.0f} MiB")
            for comm, kib in sorted(pss.each.items()):
                print(f"peak PSS {comm}: {kib / 1024:.0f} MiB")
            for minute, total, named in pss.by_minute:
                print(f"PSS at minute {minute}: {total / 1024:.0f} MiB ("
                      + ", ".join(f"{comm} {kib / 1024:.0f}" for comm, kib in sorted(named.items())) + ")")
            print(f"zonte_capture PSS: {own_at_start / 1024:.0f} MiB at the start of the meeting, "
                  f"{own_at_end / 1024:.0f} MiB at its end")
            if delays:
                print(f"end of a sentence -> its final caption: median {statistics.median(delays):.2f} s, "
                      f"max {max(delays):.2f} s")
            print(f"Stop -> found by a search in the Meetings module: {found:.2f} s" if found else "Stop -> not found")
        finally:
            if driver is not None:
                driver.stop()
            stage.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
