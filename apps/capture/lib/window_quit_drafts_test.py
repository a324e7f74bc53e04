#!/usr/bin/env python3
"""What is typed just before a quit is on disk after it, in the real program.

Run by CTest inside xvfb-run, with openbox and xdotool as in the quit test. Each run starts
zonte_capture without drafts, opens the Capture view and, in one burst of real pointer
and key input, types a note and then a meeting title; Ctrl+Q follows at once, so the title is still
within its half-second wait before a write and nothing is busy: only the page's own quit can write
it, and the program must give it the time. After the exit the two drafts hold both, and
the program started again shows both. ZONTE_QUIT_DRAFTS_RUNS sets how many runs (2 by default; a
loaded machine shows what one run may not).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Driver, arguments, check, check_exit, end_session, find_window, openbox,  # noqa: E402
                         program_env, read_text, run_window_test, wait_page, wait_until, wrapper, xdotool)

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
TITLE_BOX = "//input[@aria-label='Meeting title']"
NOTES_BOX = "//textarea[@aria-label='Notes']"


def find(driver, session, xpath, seconds=30):
    def found():
        return driver.request("POST", f"/session/{session}/elements", {"using": "xpath", "value": xpath})["value"]
    elements = wait_until(found, seconds)
    if not elements:
        raise RuntimeError("no element " + xpath)
    return elements[0][ELEMENT]


def open_capture(driver, session):
    wait_page(driver, session)
    start = find(driver, session, "//button[contains(., 'Start meeting')]")
    driver.request("POST", f"/session/{session}/element/{start}/click", {})
    find(driver, session, "//*[@data-testid='capture-view']")


def type_note_and_title(driver, session, note, title):
    """One actions request: a click into the notes, the note's keys, a click into the title box,
    the title's keys. The pointer and the keyboard take turns tick by tick, so no request's round
    trip lies between the last key and the quit that follows."""
    pause = {"type": "pause", "duration": 0}

    def click(xpath):
        return [({"type": "pointerMove", "duration": 0, "origin": {ELEMENT: find(driver, session, xpath)}, "x": 0, "y": 0},
                 pause),
                ({"type": "pointerDown", "button": 0}, pause),
                ({"type": "pointerUp", "button": 0}, pause)]

    def typing(text):
        return [(pause, {"type": kind, "value": ch}) for ch in text for kind in ("keyDown", "keyUp")]

    ticks = click(NOTES_BOX) + typing(note) + click(TITLE_BOX) + typing(title)
    driver.request("POST", f"/session/{session}/actions", {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [p for p, _ in ticks]},
        {"type": "key", "id": "keyboard", "actions": [k for _, k in ticks]}]})


def shown(driver, session):
    return driver.run(session, """
        const title = document.querySelector("input[aria-label='Meeting title']");
        return {title: title ? title.value : null,
                notes: Array.from(document.querySelectorAll(".note-block textarea"), (a) => a.value)};""")


def one_run(test, driver, a, run):
    home = os.path.join(test.home, f"run-{run}")
    os.makedirs(home)
    drafts = os.path.join(test.home, "Documents", "Zonte")
    for name in ("notes-draft.txt", "notes-draft.meta.json"):
        if os.path.exists(os.path.join(drafts, name)):
            os.remove(os.path.join(drafts, name))
    title, note = f"Budget review {run}", f"Ask about the auditor {run}"
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    open_capture(driver, s)
    window = find_window("^Zonte$")
    check(window is not None, f"run {run}: the main window is on screen")
    if window is None:
        end_session(driver, s)
        return
    xdotool("windowactivate", "--sync", window)
    type_note_and_title(driver, s, note, title)
    xdotool("key", "--clearmodifiers", "ctrl+q")
    check_exit(program, f"run {run}: Ctrl+Q right after typing quits with 0")
    end_session(driver, s)

    try:
        details = json.loads(read_text(os.path.join(drafts, "notes-draft.meta.json")) or "null")
    except ValueError:
        details = None
    check(isinstance(details, dict) and details.get("name") == title,
          f"run {run}: the title typed just before the quit is in the details draft ({details})")
    notes = read_text(os.path.join(drafts, "notes-draft.txt"))
    check(notes.endswith(f"] {note}\n"), f"run {run}: the note typed just before the quit is in the notes draft ({notes!r})")

    again = wrapper(home, a.program, "again")
    s = driver.session(again)
    open_capture(driver, s)
    restored = wait_until(lambda: shown(driver, s), 30, 0.1,
                          done=lambda v: isinstance(v, dict) and v.get("title") == title and v.get("notes"))
    check(restored == {"title": title, "notes": [note]}, f"run {run}: started again, the page shows both ({restored})")
    xdotool("windowactivate", "--sync", find_window("^Zonte$"))
    xdotool("key", "--clearmodifiers", "ctrl+q")
    check_exit(again, f"run {run}: the program started again quits with 0")
    end_session(driver, s)


def main(test):
    ap_args = arguments("--program", "--webdriver")
    runs = int(os.environ.get("ZONTE_QUIT_DRAFTS_RUNS", "2"))
    env = program_env(test.home)
    test.enter_context(openbox(env))
    driver = test.keep(Driver(ap_args.webdriver, env))
    for run in range(1, runs + 1):
        one_run(test, driver, ap_args, run)


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-quit-drafts-"))
