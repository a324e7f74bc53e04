#!/usr/bin/env python3
"""Start-up time and resident memory of zonte_capture (prints figures, asserts nothing).

  xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/capture_startup_bench.py --build build [--runs 5]

For each run WebKitWebDriver starts the program through a wrapper that notes the wall clock and
its own pid, then execs the program (same pid). Measured:
  - start -> first script: from the exec to the bridge script's first line in the main page
    (a performance mark at document start), and to the page's DOMContentLoaded;
  - RSS of zonte_capture itself (VmRSS of its own pid) after --idle seconds with the main window
    idle, split into anonymous memory and mapped files (shared libraries: under Xvfb Mesa's
    software renderer maps libLLVM);
  - PSS of every process of the program (zonte_capture, zonte-index, WebKit's network and web
    processes: all its descendants), from /proc/<pid>/smaps_rollup, each and in total. PSS splits
    shared pages between all processes that map them (other programs' WebKit included, so it
    falls when other WebKit programs run); the private total (Private_Clean + Private_Dirty, pages
    no other process maps) does not depend on what else runs.
Automation mode is on for the driver, so the figures include its small overhead.
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read() or b"null")


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def rollup_kib(pid):
    """PSS and private (unshared) memory of one process, in KiB."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


def process_tree(pid):
    """pid -> name of the process and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    tree = {pid: parents.get(pid, (0, "?"))[1]}
    todo = [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, name) in parents.items():
            if ppid == parent and child not in tree:
                tree[child] = name
                todo.append(child)
    return tree


def one_run(driver_port, wrapper, folder, idle):
    for name in ("start", "pid"):
        try:
            os.unlink(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": wrapper, "args": ["--automation"]}}}}
    session = call(driver_port, "POST", "/session", caps)["value"]["sessionId"]
    script = """const done = arguments[arguments.length - 1];
      (async () => {
        for (let i = 0; i < 400 && document.readyState !== "complete"; i++) await new Promise(r => setTimeout(r, 25));
        const mark = performance.getEntriesByName("zonte-bridge")[0];
        const nav = performance.getEntriesByType("navigation")[0];
        return {origin: performance.timeOrigin, bridge: mark ? mark.startTime : null,
                dcl: nav ? nav.domContentLoadedEventStart : null};
      })().then(done);"""
    page = call(driver_port, "POST", f"/session/{session}/execute/async", {"script": script, "args": []})["value"]
    with open(os.path.join(folder, "start")) as f:
        started_ms = int(f.read()) / 1e6
    with open(os.path.join(folder, "pid")) as f:
        pid = int(f.read())
    time.sleep(idle)
    tree = process_tree(pid)
    rollups = {p: rollup_kib(p) for p in tree}
    pss = {p: r[0] for p, r in rollups.items()}
    private = {p: r[1] for p, r in rollups.items()}
    rss = rss_kib(pid)
    hwm = rss_kib(pid, "VmHWM")
    anon = rss_kib(pid, "RssAnon")
    mapped = rss_kib(pid, "RssFile")
    call(driver_port, "DELETE", f"/session/{session}/window")
    try:
        call(driver_port, "DELETE", f"/session/{session}")
    except Exception:
        pass
    by_kind = {}
    for p, name in tree.items():
        by_kind[name] = by_kind.get(name, 0) + pss[p]
    figures = {
        "first_script_ms": page["origin"] + page["bridge"] - started_ms if page.get("bridge") is not None else None,
        "dom_content_loaded_ms": page["origin"] + page["dcl"] - started_ms if page.get("dcl") else None,
        "rss_mib": rss / 1024 if rss else None,
        "peak_rss_mib": hwm / 1024 if hwm else None,
        "rss_anon_mib": anon / 1024 if anon else None,  # our own heap, stacks and WebKit's UI-side data
        "rss_file_mib": mapped / 1024 if mapped else None,  # shared libraries (WebKit, Mesa's LLVM under Xvfb)
        "pss_total_mib": sum(pss.values()) / 1024,
        "private_total_mib": sum(private.values()) / 1024,
        "processes": len(tree),
    }
    for name, kib in sorted(by_kind.items()):
        figures[f"pss_{name}_mib"] = kib / 1024
    return figures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--webdriver", default="WebKitWebDriver")
    ap.add_argument("--idle", type=float, default=8, help="seconds idle before memory is read (the page's update check runs at 5 s)")
    a = ap.parse_args()
    program = os.path.abspath(os.path.join(a.build, "bin", "zonte_capture"))
    with tempfile.TemporaryDirectory(prefix="zonte-bench-", ignore_cleanup_errors=True) as home:
        wrapper = os.path.join(home, "launch")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"echo $$ >\"{home}/pid\"\n"
                    f"date +%s%N >\"{home}/start\"\n"
                    f"exec \"{program}\" \"$@\" 2>/dev/null\n")
        os.chmod(wrapper, 0o755)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CACHE_HOME=f"{home}/.cache", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        port = free_port()
        driver = subprocess.Popen([a.webdriver, f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                try:
                    call(port, "GET", "/status")
                    break
                except Exception:
                    time.sleep(0.05)
            runs = []
            for i in range(a.runs):
                r = one_run(port, wrapper, home, a.idle)
                runs.append(r)
                print(f"run {i + 1}: " + ", ".join(f"{k} {v:.1f}" for k, v in r.items() if v is not None), flush=True)
                time.sleep(1)
        finally:
            driver.terminate()
            driver.wait(10)
    for key in dict.fromkeys(k for r in runs for k in r):
        values = [r[key] for r in runs if r.get(key) is not None]
        if values:
            print(f"{key}: median {statistics.median(values):.1f}, min {min(values):.1f}, max {max(values):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
