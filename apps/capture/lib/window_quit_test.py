#!/usr/bin/env python3
"""The application menu, the close button and quitting of zonte_capture in a real window.

Run by CTest inside xvfb-run, with openbox as the window manager and xdotool typing real keys,
so the keys go through GTK's accelerators exactly as a user's would, and the rest reach the page
from the first key on. The main window shows the meeting prompt page (it calls no command
and ignores "menu:quit"), so only the back end decides what happens; the test reports the busy
set itself with set_busy.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Driver, arguments, check, check_exit, end_session, find_window, openbox,  # noqa: E402
                         program_env, run_window_test, wait_page, wait_until, window_gone, wrapper, xdotool)


def keys(window, *combos):
    xdotool("windowactivate", "--sync", window)
    for combo in combos:
        xdotool("key", "--clearmodifiers", combo)
        time.sleep(0.3)


def still_running(program):
    return not os.path.exists(program + ".code")


def heard(driver, session, count):
    """What the page has heard, once it has heard `count` events (or after 20 s)."""
    return wait_until(lambda: driver.run(session, "return window.__heard || [];"), 20, 0.1,
                      done=lambda events: len(events) >= count)


LISTEN = r"""
window.__heard = [];
window.__keys = [];
document.addEventListener("keydown", (e) => window.__keys.push(e.key), true);
for (const name of ["menu:quit", "menu:settings"]) window.__ZONTE__.listen(name, (p) => window.__heard.push([name, p]));
await window.__ZONTE__.invoke("set_busy", {modules: arguments[0]});
return true;
"""


def open_prompt_page(driver, session, busy):
    wait_page(driver, session)
    driver.request("POST", f"/session/{session}/url", {"url": "zonte://localhost/detect.html"})
    wait_page(driver, session)
    driver.run(session, LISTEN, busy)


def main(test):
    a = arguments("--program", "--webdriver")

    home = test.home
    env = program_env(home)
    test.enter_context(openbox(env))
    driver = test.keep(Driver(a.webdriver, env))
    # 1. Busy: Ctrl+Q and the close button keep the window and tell the page.
    program = wrapper(home, a.program, "busy")
    s = driver.session(program)
    open_prompt_page(driver, s, ["capture", "capture"])
    main_window = find_window("^Zonte$")
    check(main_window is not None, "the main window is on screen")
    # The page has the window's focus from the start: the first key reaches it, not GTK's own
    # focus moves.
    keys(main_window, "Tab")
    typed = wait_until(lambda: driver.run(s, "return window.__keys;"), 20, 0.1, done=lambda k: "Tab" in k)
    check("Tab" in typed, f"the first key in the new window reaches the page ({typed})")
    # The program answers a refused quit by telling the page: once the page has heard it, the
    # program has decided, and is still there.
    keys(main_window, "ctrl+q")
    events = heard(driver, s, 1)
    check(events == [["menu:quit", None]], f"Ctrl+Q while busy sends menu:quit ({events})")
    check(still_running(program), "Ctrl+Q while busy leaves the program running")

    keys(main_window, "alt+F4")
    events = heard(driver, s, 2)
    check(events == [["menu:quit", None]] * 2, f"the refused close sends menu:quit ({events})")
    check(still_running(program) and find_window("^Zonte$") is not None,
          "closing the main window while busy keeps it open")

    keys(main_window, "ctrl+comma")
    events = heard(driver, s, 3)
    check(events[-1:] == [["menu:settings", None]], f"Ctrl+, sends menu:settings ({events})")

    # The About box of the Zonte menu: F10 opens the menu bar on "Zonte", About is first.
    keys(main_window, "F10", "Down", "Return")
    about = find_window("About Zonte", timeout=10)
    check(about is not None, "About Zonte opens the About box")
    if about is not None:
        keys(about, "Escape")
        check(window_gone("About Zonte"), "the About box closes")
    check(still_running(program), "the About box does not end the program")

    # Idle again: Ctrl+Q tells the page, and since this page never answers with quit_app, the
    # program ends by itself with exit code 0 once the page's time is up.
    driver.run(s, "await window.__ZONTE__.invoke('set_busy', {modules: []}); return true;")
    keys(main_window, "ctrl+q")
    check_exit(program, "Ctrl+Q when idle exits 0", "after Ctrl+Q")
    end_session(driver, s)

    # 2. Idle: the close button ends the program with exit code 0 (again without the page's answer).
    program = wrapper(home, a.program, "idle")
    s = driver.session(program)
    open_prompt_page(driver, s, [])
    main_window = find_window("^Zonte$")
    keys(main_window, "alt+F4")
    check_exit(program, "closing the main window when idle exits 0", "after closing the main window")
    end_session(driver, s)


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-quit-"))
