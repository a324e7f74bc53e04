#!/usr/bin/env python3
"""The install a user makes: `cmake --install BUILD --prefix PREFIX`, then the installed program.

Checks the installed layout and validates the desktop entry with desktop-file-validate. The prefix
holds a space, and is on no PATH: GLib must still load the entry and find the program, so its Exec
and TryExec name the installed program in full. The entry is launched as a desktop's launcher does
(`gio launch`, with a PATH of /usr/bin and /bin only) under Xvfb with a fresh home: its window's
class is the entry's StartupWMClass and it starts PREFIX/bin/zonte-index, the index program beside
it, and nothing on its standard error says a fault. A staged install (DESTDIR) names the final
path, not the staging folder.
"""
import configparser
import os
import signal
import struct
import subprocess
import sys

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (arguments, check, check_no_faults, find_window, program_env,  # noqa: E402
                         run_window_test, wait_until)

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


def programs_running(exe):
    """The processes whose program file is `exe`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == exe:
                found.append(int(pid))
        except OSError:
            continue
    return found


def end_programs(exe):
    """Ends what the launcher started: it is no child of ours."""
    for pid in programs_running(exe):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    if wait_until(lambda: programs_running(exe), 10, done=lambda left: not left):
        for pid in programs_running(exe):
            os.kill(pid, signal.SIGKILL)


def entry_command(entry_path):
    """The command line GLib reads from the entry's Exec key, and its TryExec."""
    keys = GLib.KeyFile()
    keys.load_from_file(entry_path, GLib.KeyFileFlags.NONE)
    argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))[1]
    try:
        try_exec = keys.get_string("Desktop Entry", "TryExec")
    except GLib.Error:
        try_exec = None
    return argv, try_exec


def install(cmake, build, prefix, destdir=None):
    env = dict(os.environ)
    if destdir is not None:
        env["DESTDIR"] = destdir
    p = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env, capture_output=True, text=True,
                       timeout=120)
    check(p.returncode == 0, f"cmake --install --prefix {prefix!r} succeeds ({p.stderr[-500:]})")


def main(test):
    a = arguments("--build", "--cmake")

    # A staged install, as a package build makes it: the entry names where the program will be.
    staged_prefix = "/opt/Zonte \"test\" $HOME `x`"
    stage = os.path.join(test.home, "stage")
    install(a.cmake, a.build, staged_prefix, destdir=stage)
    staged_entry = os.path.join(stage + staged_prefix, "share", "applications", APP_ID + ".desktop")
    p = subprocess.run(["desktop-file-validate", staged_entry], capture_output=True, text=True)
    check(p.returncode == 0 and p.stdout.strip() == "", f"the staged entry validates ({p.stdout}{p.stderr})")
    argv, try_exec = entry_command(staged_entry)
    final = staged_prefix + "/bin/zonte_capture"
    check(argv == [final] and try_exec == final, f"the staged entry starts {final!r} ({argv}, {try_exec!r})")

    prefix = os.path.join(test.home, "my apps")
    install(a.cmake, a.build, prefix)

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
    program = os.path.join(bin_dir, "zonte_capture")
    check(desktop.get("Name") == "Zonte" and entry_command(entry_path) == ([program], program),
          f"the entry is named Zonte and starts the installed zonte_capture ({dict(desktop)})")
    check(bool(desktop.get("Comment")) and "Recorder" in desktop.get("Categories", "").split(";"),
          f"the entry says what Zonte is and files it with the recorders ({dict(desktop)})")
    icon = desktop.get("Icon", "")
    for size in (32, 128, 256):
        path = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png")
        check(os.path.exists(path) and png_size(path) == (size, size), f"the entry's icon {icon!r} is there at {size} px")

    # The installed program, as the launcher starts it from a login PATH without the prefix: its
    # own folder holds the index program.
    env = program_env(test.home, PATH="/usr/bin:/bin")
    exe = os.path.realpath(program)
    test.callback(end_programs, exe)
    # The program inherits gio's output: a file, so that nothing waits for the program to close it.
    err_path = os.path.join(test.home, "launch.err")
    with open(err_path, "w") as err:
        p = subprocess.run(["gio", "launch", entry_path], env=env, stdout=subprocess.DEVNULL, stderr=err, timeout=60)
    with open(err_path) as err:
        check(p.returncode == 0, f"GLib loads and launches the entry ({err.read().strip()[-500:]})")
    started = wait_until(lambda: programs_running(exe), 60)
    check(len(started) == 1, f"the launch starts the installed zonte_capture ({started})")
    window = find_window("^Zonte$", timeout=60)
    check(window is not None, "the installed program opens its window")
    if window is not None:
        wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        check(f'"{desktop.get("StartupWMClass")}"' in wm_class,
              f"the window's class is the entry's StartupWMClass ({wm_class.strip()})")
    index = os.path.realpath(os.path.join(bin_dir, "zonte-index"))
    index_started = started and wait_until(lambda: children_running(started[0], index), 60)
    check(bool(index_started), "the installed program starts the zonte-index installed beside it")
    end_programs(exe)
    check_no_faults(os.path.join(test.home, "launch"), "the installed program")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-install-"))
