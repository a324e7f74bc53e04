#!/usr/bin/env python3
"""A user's session with the real zonte_capture: start, idle, click around, quit.

Run by CTest inside xvfb-run, with openbox as the window manager. The program is started as a
user starts it (no automation, no test build), with a fresh HOME and XDG folders. Everything the
test does goes through real pointer and key events (xdotool); what it sees it reads from the
screen (GDK, from Debian's python3-gi), so a click counts only when the page answers it:
  - the window is mapped (its class is "Zonte", for task switchers), then left alone for IDLE_SECONDS so the page's own timers fire (the
    update check at 5 s asks the build's feed, which is unreachable here);
  - each sidebar entry is clicked, and the highlighted entry must follow the pointer;
  - Settings opens with Ctrl+, and closes with Escape, then opens again and closes with a click
    outside the dialog;
  - the program still runs, with zonte-index as its child, and nothing on standard error says a
    fault (sanitizers, terminate, assertions, GLib criticals);
  - Ctrl+Q ends it with exit code 0 within 5 s, leaves no process of its own behind and no
    half-written file in its folders.
The figures of the sidebar (220 px wide, a 1 px border on its right, the current entry on an
accent background, entries 2 px apart) come from the pages' stylesheet.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import FAILURES, check, find_window, openbox, outcome, program_env, wait_until, xdotool  # noqa: E402

IDLE_SECONDS = 16
SIDEBAR_WIDTH = 220  # .sidebar width, its border included
ENTRY_GAP = 2  # .nav gap
QUIT_SECONDS = 5

FAULTS = re.compile(
    r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|ThreadSanitizer|runtime error:|"
    r"terminate called|terminate:|[Aa]ssert|CRITICAL|free\(\): |double free|corrupted|"
    r"Segmentation fault|stack smashing|core dumped")



class WindowGone(Exception):
    pass


def geometry(window):
    """Position and size of the window's client area on the screen."""
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                  if "=" in line)
    if "X" not in values:
        raise WindowGone("the main window is gone")
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Screen:
    """Pixels of the window's client area, read from the X server."""

    def __init__(self, window):
        self.window = window
        self.refresh()

    def refresh(self):
        x, y, self.width, self.height = geometry(self.window)
        root = Gdk.get_default_root_window()
        pixbuf = Gdk.pixbuf_get_from_window(root, x, y, self.width, self.height)
        self.stride = pixbuf.get_rowstride()
        self.channels = pixbuf.get_n_channels()
        self.pixels = pixbuf.get_pixels()
        self.origin = (x, y)
        return self

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        return tuple(self.pixels[i:i + 3])


def sidebar_border(screen):
    """Column of the sidebar's right border: a one-pixel line down the empty middle of the sidebar."""
    rows = [screen.height * 3 // 10, screen.height // 2, screen.height * 7 // 10]
    for x in range(SIDEBAR_WIDTH // 2, SIDEBAR_WIDTH * 2):
        colour = screen.at(x, rows[0])
        if all(screen.at(x, y) == colour and screen.at(x - 1, y) != colour and screen.at(x + 1, y) != colour
               for y in rows):
            return x
    return None


def page_top(screen, border):
    """First row of the page: where the border line starts (a menu bar or a frame may sit above)."""
    y = screen.height // 2
    colour = screen.at(border, y)
    while y > 0 and screen.at(border, y - 1) == colour:
        y -= 1
    return y


def highlighted(screen, top, probe_x):
    """Rows of the highlighted sidebar entry (the only box in the probe column near the top)."""
    background = screen.at(probe_x, top + 2)
    rows = [y for y in range(top, min(screen.height, top + 320)) if screen.at(probe_x, y) != background]
    if not rows:
        return None
    first = rows[0]
    last = first
    while last + 1 in rows:
        last += 1
    return first, last


def proc_children():
    """pid -> parent pid of every process."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        parents[int(entry)] = (int(fields[1]), fields[0], stat[stat.index("(") + 1:stat.rindex(")")])
    return parents


def descendants(pid):
    table = proc_children()
    found, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, state, name) in table.items():
            if ppid == parent and child not in found:
                found[child] = name
                todo.append(child)
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def half_written(folders):
    """Temporary files of an interrupted write left in the program's folders."""
    left = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            left += [os.path.join(root, f) for f in files if f.endswith(".tmp") or f.endswith(".partial")]
    return left


def click(window, screen, x, y):
    ox, oy = geometry(window)[:2]
    xdotool("mousemove", "--sync", str(ox + x), str(oy + y))
    xdotool("click", "1")


def keys(window, combo):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", combo)


def session(program, processes, home, idle):
    """What the user does, start to quit; `processes` receives the program's descendants."""
    window = find_window("^Zonte$", timeout=60)
    if not check(window is not None, "the main window is mapped"):
        return
    started = time.time()
    wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
    check(wm_class.strip().endswith('"Zonte"'), f"the window's class is the program's name ({wm_class.strip()})")
    screen = Screen(window)
    border = wait_until(lambda: sidebar_border(screen.refresh()), 30)
    check(border is not None, f"the page has painted its sidebar (window {screen.width}x{screen.height})")
    top = page_top(screen, border) if border is not None else None
    time.sleep(max(0.0, idle - (time.time() - started)))
    check(program.poll() is None, f"still running after {idle:.0f} s idle (exit {program.poll()})")

    # Each sidebar entry: the highlight follows the click. Home is current at first.
    probe_x = (border or SIDEBAR_WIDTH) - 24
    if top is not None and program.poll() is None:
        home_rows = highlighted(screen.refresh(), top, probe_x)
        check(home_rows is not None, "the current sidebar entry is highlighted")
        if home_rows is not None:
            first, last = home_rows
            pitch = last - first + 1 + ENTRY_GAP
            # Home, Capture, Meetings, then Home again.
            for index, name in [(1, "Capture"), (2, "Meetings"), (0, "Home")]:
                centre = first + index * pitch + (last - first) // 2
                click(window, screen, border - 180, centre)
                # Off the sidebar, so the highlight is the current entry's, not the hover's.
                xdotool("mousemove_relative", "--sync", "400", "0")
                rows = wait_until(lambda: (lambda r: r if r and r[0] == first + index * pitch else None)(
                    highlighted(screen.refresh(), top, probe_x)), 5)
                check(rows is not None, f"clicking the sidebar entry {name} makes it the current one")

        # Settings: Ctrl+, opens it over a dimmed page; Escape closes it; a click beside it too.
        plain = screen.refresh().at(probe_x, top + 4)
        dimmed = lambda: screen.refresh().at(probe_x, top + 4) != plain  # noqa: E731
        for closer in ("Escape", "click"):
            keys(window, "ctrl+comma")
            check(wait_until(dimmed, 5), f"Ctrl+, opens Settings (to close with {closer})")
            if closer == "Escape":
                keys(window, "Escape")
            else:
                click(window, screen, border - 200, top + 400)
            check(wait_until(lambda: not dimmed(), 5), f"Settings closes with {closer}")

    time.sleep(1)
    check(program.poll() is None, "still running after the clicks")
    processes.update(descendants(program.pid))
    check("zonte-index" in processes.values(),
          f"zonte-index runs as a child of the program ({sorted(set(processes.values()))})")

    keys(window, "ctrl+q")
    try:
        code = program.wait(QUIT_SECONDS)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Ctrl+Q ends the program with exit code 0 within {QUIT_SECONDS} s (got {code})")
    left = wait_until(lambda: not [p for p in processes if alive(p)], 3)
    check(left, "no process of the program is left: " +
          ", ".join(f"{p} {n}" for p, n in processes.items() if alive(p)))
    leftovers = half_written([os.path.join(home, ".config"), os.path.join(home, ".local")])
    check(not leftovers, f"no half-written file is left ({leftovers})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--idle", type=float, default=IDLE_SECONDS)
    a = ap.parse_args()
    Gdk.init([])

    with tempfile.TemporaryDirectory(prefix="zonte-smoke-") as home:
        env = program_env(home, XDG_STATE_HOME=os.path.join(home, ".local/state"))
        stderr_path = os.path.join(home, "stderr.txt")
        with openbox(env):
            with open(stderr_path, "wb") as stderr:
                program = subprocess.Popen([os.path.abspath(a.program)], env=env, stdin=subprocess.DEVNULL,
                                           stdout=stderr, stderr=stderr, cwd=home, start_new_session=True)
            processes = {}
            try:
                session(program, processes, home, a.idle)
            except WindowGone as gone:
                check(False, f"{gone} (the program's exit code: {program.poll()})")
            finally:
                if program.poll() is None:
                    os.killpg(program.pid, signal.SIGKILL)
                    program.wait(10)
                for pid in processes:
                    if alive(pid):
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except OSError:
                            pass
        with open(stderr_path, errors="replace") as f:
            err = f.read()

        faults = [line for line in err.splitlines() if FAULTS.search(line)]
        check(not faults, "nothing on standard error says a fault" + ("".join("\n    " + f for f in faults[:20])))
        if FAILURES:
            print("---- standard error of the program ----\n" + err[-20000:], file=sys.stderr)

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
