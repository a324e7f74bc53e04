#!/usr/bin/env python3
"""zonte_capture paints again what a menu uncovered, with its page composited.

Run by CTest inside xvfb-run, with openbox and no compositing manager, as a user starts the program
on such a desktop. Unlike the other window tests it leaves WebKit's DMA-BUF renderer on: turned off,
the page is not composited at all, neither drawn as frames nor given its blurred dialog backdrop.
Everything goes through real pointer and key events (xdotool); what the test sees are maim
screenshots of the window, kept in the folder given as --shots:
  - the Window menu, opened with a click and closed with Escape, leaves the window as it was where
    the menu covered the page (before.png, menu.png, after.png);
  - Settings (Ctrl+,) shows over a blurred backdrop: the sidebar's one-pixel border beside the
    dialog spreads over the pixels around it (settings.png);
  - nothing on standard error says a fault.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_smoke_test import FAULTS, alive, descendants, page_top, sidebar_border  # noqa: E402
from window_test import FAILURES, check, find_window, openbox, outcome, program_env, wait_until, xdotool  # noqa: E402


def geometry(window):
    """Position and size of the window's client area on the screen, as X has them (xdotool's
    position of a framed window is off by the frame)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=15).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))  # noqa: E731
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


class Shot:
    """A maim screenshot of the window's client area, as the X server shows it."""

    def __init__(self, window, path):
        x, y, self.width, self.height = geometry(window)
        subprocess.run(["maim", "--hidecursor", "-g", f"{self.width}x{self.height}+{x}+{y}", path], check=True,
                       timeout=30)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.stride = pixbuf.get_rowstride()
        self.channels = pixbuf.get_n_channels()
        self.pixels = pixbuf.get_pixels()

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        return tuple(self.pixels[i:i + 3])

    def differences(self, other, box):
        """The bounding box (x0, y0, x1, y1, inclusive) of the pixels in `box` where the two shots
        differ, or None where they are equal."""
        x0, y0, x1, y1 = box
        found = None
        for y in range(y0, y1 + 1):
            row = [x for x in range(x0, x1 + 1) if self.at(x, y) != other.at(x, y)]
            if row:
                found = (row[0], y, row[-1], y) if found is None else (
                    min(found[0], row[0]), found[1], max(found[2], row[-1]), y)
        return found


def menu_items(shot, bar_bottom):
    """Centres of the words in the menu bar, left to right: columns of the bar's middle rows that
    differ from its background, gathered where fewer than 8 columns apart."""
    rows = range(bar_bottom // 3, bar_bottom * 2 // 3)
    background = shot.at(shot.width - 2, bar_bottom // 2)
    inked = [x for x in range(shot.width) if any(shot.at(x, y) != background for y in rows)]
    words = []
    for x in inked:
        if words and x - words[-1][1] < 8:
            words[-1][1] = x
        else:
            words.append([x, x])
    return [(a + b) // 2 for a, b in words]


def crisp(shot, border, y):
    """True when the border at column `border` of row `y` is one pixel wide: the three pixels on
    each side of it are alike."""
    left = {shot.at(border - d, y) for d in (1, 2, 3)}
    right = {shot.at(border + d, y) for d in (1, 2, 3)}
    return len(left) == 1 and len(right) == 1


def session(window, shots):
    name = lambda n: os.path.join(shots, n)  # noqa: E731
    # The pointer off the window, so no hover repaints what the test looks at.
    xdotool("mousemove", "--sync", "1", "999")
    border = wait_until(lambda: sidebar_border(Shot(window, name("start.png"))), 60)
    if not check(border is not None, "the page has painted its sidebar"):
        return
    shot = Shot(window, name("start.png"))
    top = page_top(shot, border)
    page = (0, top, shot.width - 1, shot.height - 1)

    # A page at rest: two screenshots in a row alike.
    previous = [shot]

    def still():
        now = Shot(window, name("before.png"))
        alike = now.differences(previous[0], page) is None
        previous[0] = now
        return now if alike else None

    before = wait_until(still, 60, 0.3)
    if not check(before is not None, "the page comes to rest"):
        return

    items = menu_items(before, top)
    if not check(len(items) == 3, f"the menu bar shows three menus ({items})"):
        return
    ox, oy = geometry(window)[:2]
    xdotool("mousemove", "--sync", str(ox + items[2]), str(oy + top // 2))
    xdotool("click", "1")

    # The menu is open once the page's area has changed and holds still.
    opened = [None]

    def menu_shown():
        now = Shot(window, name("menu.png"))
        covered = now.differences(before, page)
        was, opened[0] = opened[0], covered
        return covered if covered is not None and covered == was else None

    covered = wait_until(menu_shown, 30, 0.3)
    if not check(covered is not None, "the Window menu opens over the page"):
        return
    check(covered[0] >= items[1], f"the menu drops from the Window menu ({covered}, menus at {items})")

    xdotool("key", "Escape")
    # Gone when its area shows the page as before; the blank it left stayed until the page drew anew.
    left = wait_until(lambda: Shot(window, name("after.png")).differences(before, covered), 30, 0.3,
                      done=lambda d: d is None)
    check(left is None, f"closing the menu leaves the window as it was where the menu was {covered} "
          f"(it differs within {left})")

    # Settings over its blurred backdrop, beside the dialog.
    row = before.height // 2
    check(crisp(before, border, row), "the sidebar's border is one pixel wide")
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+comma")
    blurred = wait_until(lambda: not crisp(Shot(window, name("settings.png")), border, row), 40, 0.3)
    check(blurred, "Settings opens over a blurred backdrop")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--shots", required=True)
    a = ap.parse_args()
    os.makedirs(a.shots, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="zonte-expose-") as home:
        env = program_env(home, XDG_STATE_HOME=os.path.join(home, ".local/state"))
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER")
        stderr_path = os.path.join(home, "stderr.txt")
        with openbox(env):
            with open(stderr_path, "wb") as stderr:
                program = subprocess.Popen([os.path.abspath(a.program)], env=env, stdin=subprocess.DEVNULL,
                                           stdout=stderr, stderr=stderr, cwd=home, start_new_session=True)
            try:
                window = find_window("^Zonte$", timeout=60)
                if check(window is not None, "the main window is mapped"):
                    session(window, a.shots)
                    check(program.poll() is None, f"the program still runs (exit {program.poll()})")
                    processes = descendants(program.pid)
                    xdotool("windowactivate", "--sync", window)
                    xdotool("key", "--clearmodifiers", "ctrl+q")
                    code = wait_until(program.poll, 10, done=lambda c: c is not None)
                    check(code == 0, f"Ctrl+Q ends the program with exit code 0 (got {code})")
                    # Its web process may still be writing into the home folder.
                    left = wait_until(lambda: [n for p, n in processes.items() if alive(p)], 10, done=lambda l: not l)
                    check(not left, f"no process of the program is left ({left})")
            finally:
                if program.poll() is None:
                    os.killpg(program.pid, signal.SIGKILL)
                    program.wait(10)
        with open(stderr_path, errors="replace") as f:
            err = f.read()
        faults = [line for line in err.splitlines() if FAULTS.search(line)]
        check(not faults, "nothing on standard error says a fault" + "".join("\n    " + f for f in faults[:20]))
        if FAILURES:
            print("---- standard error of the program ----\n" + err[-20000:], file=sys.stderr)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
