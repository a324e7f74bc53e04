#!/usr/bin/env python3
"""Screenshots and the screenshot hotkey in the real zonte_capture under Xvfb with openbox.

Run by CTest inside xvfb-run. The page takes a screenshot through the bridge; the main window
must go aside, maim's region selection is dragged with xdotool, the page gets an RGBA body of the
dragged size and the window comes back. Escape gives "cancelled". Then the hotkey: one
"hotkey:screenshot" per stroke (also when held), none after unregistering, and "refused" while a
second X client holds the key.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from window_test import (Driver, arguments, check, check_exit, drag_selection, end_session, find_window,  # noqa: E402
                         openbox, program_env, run_window_test, stop_process, wait_page, wait_selection_grabs,
                         wait_until, window_gone, wrapper, xdotool)

START_SHOT = r"""
window.__shot = undefined;
window.__ZONTE__.invoke("screenshot_take", {origin: arguments[0]}).then((v) => {
  if (v instanceof ArrayBuffer) {
    const d = new DataView(v);
    const magic = String.fromCharCode(...new Uint8Array(v, 0, 4));
    window.__shot = {magic, width: d.getUint32(4, true), height: d.getUint32(8, true), bytes: v.byteLength};
  } else {
    window.__shot = {json: v};
  }
}, (e) => { window.__shot = {failure: String(e)}; });
return true;
"""


def wait_shot(driver, s, seconds=20):
    return wait_until(lambda: driver.run(s, "return window.__shot || null;"), seconds, 0.2)


def main(test):
    a = arguments("--program", "--webdriver")

    home = test.home
    env = program_env(home)
    scratch = os.path.join(home, ".config", "com.quorvane.zonte.open", "screenshot-tmp")
    os.makedirs(scratch)
    with open(os.path.join(scratch, "left-over.png"), "w") as f:
        f.write("from an earlier run")
    test.enter_context(openbox(env))
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "shot")
    s = driver.session(program)
    wait_page(driver, s)
    main_window = find_window("^Zonte$")
    check(main_window is not None, "the main window is on screen")
    check(os.listdir(scratch) == [], f"start-up empties screenshot-tmp ({os.listdir(scratch)})")

    # 1. A dragged region comes back as RGBA of its size; the window goes aside meanwhile.
    driver.run(s, START_SHOT, "main")
    check(wait_selection_grabs(), "maim's selection runs and holds the pointer")
    check(window_gone("^Zonte$"), "the main window is out of the way during the capture")
    dragged = drag_selection((200, 150), (160, 100))
    check(dragged is not None, f"maim's selection shows a 160 x 100 drag before the release ({dragged})")
    shot = wait_shot(driver, s)
    check(shot is not None and shot.get("magic") == "RGBA", f"the page gets an RGBA body ({shot})")
    if shot and shot.get("magic") == "RGBA":
        w, h = shot["width"], shot["height"]
        check(159 <= w <= 161 and 99 <= h <= 101, f"the picture has the dragged size ({w} x {h})")
        check(shot["bytes"] == 12 + w * h * 4, "the body is 12 + width x height x 4 bytes")
    check(find_window("^Zonte$", timeout=10) is not None, "the main window is back after the capture")
    check(os.listdir(scratch) == [], f"no file is left in screenshot-tmp ({os.listdir(scratch)})")

    # 2. Escape in the selection is a cancel.
    driver.run(s, START_SHOT, "shortcut")
    check(wait_selection_grabs(), "maim's selection runs again and holds the keyboard")
    # The selection looks at the keys on its own turns: a stroke shorter than its turn goes
    # unseen on a busy machine, so Escape is held until the page has its answer.
    xdotool("keydown", "Escape")
    shot = wait_shot(driver, s)
    xdotool("keyup", "Escape")
    check(shot == {"json": {"outcome": "cancelled"}}, f"Escape answers cancelled ({shot})")
    check(find_window("^Zonte$", timeout=10) is not None, "the main window is back after a cancel")

    # 3. The hotkey: one event per stroke, also when held.
    r = driver.run(s, """
        window.__hotkey = 0;
        window.__ZONTE__.listen("hotkey:screenshot", () => { window.__hotkey += 1; });
        return await window.__ZONTE__.invoke("hotkey_register");""")
    check(r == {"state": "registered", "key": "Ctrl+Shift+2"}, f"hotkey_register answers registered ({r})")
    xdotool("key", "ctrl+shift+2")
    time.sleep(0.5)
    xdotool("keydown", "ctrl+shift+2")
    time.sleep(1.2)
    xdotool("keyup", "ctrl+shift+2")
    count = wait_until(lambda: driver.run(s, "return window.__hotkey;"), 20, 0.1, done=lambda n: n >= 2)
    check(count == 2, f"two strokes, one held, give two hotkey:screenshot events ({count})")
    r = driver.run(s, "return await window.__ZONTE__.invoke('hotkey_unregister');")
    check(r is None, "hotkey_unregister answers null")
    xdotool("key", "ctrl+shift+2")
    time.sleep(0.5)
    count = driver.run(s, "return window.__hotkey;")
    check(count == 2, f"no event after unregistering ({count})")

    # 4. Another X client holds Ctrl+Shift+2: refused.
    grab = subprocess.Popen([sys.executable, "-c", GRABBER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = grab.stdout.readline().strip()
    if ready == "grabbed":
        r = driver.run(s, "return await window.__ZONTE__.invoke('hotkey_register');")
        check(r == {"state": "refused", "key": "Ctrl+Shift+2"}, f"a key held elsewhere is refused ({r})")
        # The key is free once the server has taken the ungrab, not when the process has gone.
        grab.stdin.write("release\n")
        grab.stdin.flush()
        released = grab.stdout.readline().strip()
        check(released == "released", f"the second X client lets the key go ({released})")
    else:
        check(False, f"the second X client could not grab the key ({ready})")
    stop_process(grab)

    r = driver.run(s, "return await window.__ZONTE__.invoke('hotkey_register');")
    check(r == {"state": "registered", "key": "Ctrl+Shift+2"}, f"free again: registered ({r})")
    try:
        driver.run(s, "window.__ZONTE__.invoke('quit_app'); return true;")
    except RuntimeError:
        pass  # the page may go before the script's answer
    check_exit(program, "quitting with the hotkey registered exits 0")
    end_session(driver, s)


# A second X client (through libX11) that grabs Ctrl+Shift+2 on the root window, prints
# "grabbed" once the server has taken the grab, and holds it until a line on its standard input;
# then it lets the key go and prints "released" once the server has taken that.
GRABBER = r"""
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
if not d:
    print("no display"); sys.stdout.flush(); sys.exit(1)
root = x.XDefaultRootWindow(d)
code = x.XKeysymToKeycode(d, 0x32)
x.XGrabKey(d, code, 1 | 4, root, 1, 1, 1)  # ShiftMask | ControlMask, GrabModeAsync
x.XSync(d, 0)
print("grabbed")
sys.stdout.flush()
sys.stdin.readline()
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x.XUngrabKey(d, code, 1 | 4, root)
x.XSync(d, 0)
print("released")
sys.stdout.flush()
"""


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-shot-"))
