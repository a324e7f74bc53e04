#!/usr/bin/env python3
"""The install a user makes: `cmake --install BUILD --prefix PREFIX`, then the installed program.

Checks the installed layout, validates the desktop entry with desktop-file-validate, and starts
PREFIX/bin/zonte_capture under Xvfb with a fresh home: its window's class is the entry's
StartupWMClass, it starts PREFIX/bin/zonte-index, the index program beside it, and nothing on its
standard error says a fault.
"""
import configparser
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (arguments, check, check_no_faults, find_window, program_env,  # noqa: E402
                         run_window_test, stop_process, wait_until)

APP_ID = "com.quorvane.zonte.open"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def children_running(parent, exe):
    """The processes whose parent is `parent` and whose program file is `exe`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid == parent and os.path.realpath(f"/proc/{pid}/exe") == exe:
                found.append(int(pid))
        except (OSError, IndexError, ValueError):
            continue
    return found


def main(test):
    a = arguments("--build", "--cmake")
    prefix = os.path.join(test.home, "prefix")
    p = subprocess.run([a.cmake, "--install", a.build, "--prefix", prefix], capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, f"cmake --install succeeds ({p.stderr[-500:]})")

    bin_dir = os.path.join(prefix, "bin")
    for program in ("zonte_capture", "zonte-index"):
        check(os.access(os.path.join(bin_dir, program), os.X_OK), f"bin/{program} is installed and runnable")
    entry_path = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    p = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
    check(p.returncode == 0 and p.stdout.strip() == "", f"the desktop entry validates ({p.stdout}{p.stderr})")

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_path)
    desktop = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
    check(desktop.get("Name") == "Zonte" and desktop.get("Exec") == "zonte_capture",
          f"the entry is named Zonte and starts zonte_capture ({dict(desktop)})")
    icon = desktop.get("Icon", "")
    for size in (32, 128, 256):
        path = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png")
        check(os.path.exists(path) and png_size(path) == (size, size), f"the entry's icon {icon!r} is there at {size} px")

    # The installed program, as the launcher starts it: its own folder holds the index program.
    env = program_env(test.home)
    program = os.path.join(bin_dir, "zonte_capture")
    err = open(os.path.join(test.home, "program.err"), "w")
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=err)
    test.callback(err.close)
    test.callback(stop_process, proc)
    window = find_window("^Zonte$", timeout=60)
    check(window is not None, "the installed program opens its window")
    if window is not None:
        wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        check(f'"{desktop.get("StartupWMClass")}"' in wm_class,
              f"the window's class is the entry's StartupWMClass ({wm_class.strip()})")
    index = os.path.realpath(os.path.join(bin_dir, "zonte-index"))
    started = wait_until(lambda: children_running(proc.pid, index), 60)
    check(bool(started), "the installed program starts the zonte-index installed beside it")
    stop_process(proc)
    check_no_faults(os.path.join(test.home, "program"), "the installed program")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-install-"))
