#!/usr/bin/env python3
"""The Meetings module in the real zonte_capture against the real zonte-index, under Xvfb.

Run by CTest inside xvfb-run. A fresh HOME gets a small meetings folder (two meetings, one with a
picture); the program starts zonte-index from its own folder, which indexes them. Through
WebKitWebDriver the test searches in the Meetings module, checks the hit and its highlighted
snippet, opens it and checks the meeting's files, the target line and the picture preview, then
opens Settings. Screenshots of the Meetings module, the meeting page and Settings are written to
the folder given with --shots.
"""
import json
import os
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (Driver, arguments, check, close_and_wait, program_env, run_window_test, shot,  # noqa: E402
                         wait_page, wrapper)

MEETING = "roadmap-review_2026-03-02_093000"
OTHER = "lunch-chat_2026-03-03_120000"


def png(width, height):
    """A plain RGB PNG, top half red and bottom half blue."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + (b"\xdc\0\0" if y < height // 2 else b"\0\0\xdc") * width for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def make_meetings(documents):
    events = os.path.join(documents, "Zonte", "events")
    m = os.path.join(events, MEETING)
    write(os.path.join(m, "meeting.json"), json.dumps({
        "schemaVersion": 2, "name": "Roadmap review", "participants": "Ada, Bo",
        "startedAt": "2026-03-02T09:30:00.000Z", "endedAt": "2026-03-02T10:15:00.000Z",
        "durationSeconds": 2700, "recordedBy": "zonte-open",
        "visuals": [{"file": "photo_01.png", "takenAt": "2026-03-02T09:40:00.000Z", "source": "camera",
                     "status": "described"}]}))
    write(os.path.join(m, "transcript.txt"),
          "[09:30:05] YOU: Good morning everyone\n"
          "[09:30:20] THEM: We should settle the quarterly roadmap today\n"
          "[09:31:00] YOU: Agreed, budget first\n")
    write(os.path.join(m, "notes.txt"), "[09:32:00] Ship the importer in April\n")
    write(os.path.join(m, "visual.txt"), "[09:40:00] photo_01.png: Whiteboard with three boxes\n")
    write(os.path.join(m, "summary_en.txt"), "The team agreed on the order of work.\n")
    write(os.path.join(m, "photo_01.png"), png(800, 600))
    o = os.path.join(events, OTHER)
    write(os.path.join(o, "meeting.json"), json.dumps({
        "schemaVersion": 2, "name": "Lunch chat", "startedAt": "2026-03-03T12:00:00.000Z",
        "endedAt": "2026-03-03T12:20:00.000Z", "durationSeconds": 1200, "recordedBy": "zonte-open"}))
    write(os.path.join(o, "transcript.txt"), "[12:00:10] YOU: Soup or salad\n")


HELPERS = r"""
window.__t = window.__t || {
  until: async (f, ms = 30000) => { const end = Date.now() + ms; let v; while (!(v = f()) && Date.now() < end) await new Promise(r => setTimeout(r, 50)); return v; },
  q: (s) => document.querySelector(s),
  all: (s) => Array.from(document.querySelectorAll(s)),
  text: (e) => e ? e.textContent : null,
};
"""

LIST = HELPERS + r"""
const {until, q, all} = window.__t;
await until(() => q('nav a[data-module="meetings"]'));
q('nav a[data-module="meetings"]').click();
await until(() => q('[data-testid="meetings-view"]'));
// The view scans at once; the rows come as the index reads the folder.
await until(() => all('[data-testid="meeting-row"]').length === 2);
return {rows: all('[data-testid="meeting-row"] .row-title').map(e => e.textContent),
        footer: (q('[data-testid="meetings-footer"]') || {}).textContent};
"""

SEARCH = HELPERS + r"""
const {until, q, all} = window.__t;
const box = q('input[type="search"]');
box.focus();
box.value = "roadmap";
box.dispatchEvent(new Event("input", {bubbles: true}));
await until(() => q('[data-testid="hit"]'));
await new Promise(r => setTimeout(r, 300));
const hits = all('[data-testid="hit"]');
return {hits: hits.map(h => h.querySelector('.row-title').textContent),
        places: all('[data-testid="passage"] .passage-place').map(e => e.textContent),
        marks: all('[data-testid="passage"] mark').map(e => e.textContent),
        snippets: all('[data-testid="passage"]').map(e => e.textContent)};
"""

OPEN = HELPERS + r"""
const {until, q, all} = window.__t;
const passage = all('[data-testid="passage"]').find(p => p.querySelector('.passage-place').textContent.startsWith("Transcript"));
if (!passage) return {error: "no transcript passage"};
passage.click();
await until(() => q('[data-testid="meeting-page"] h1'));
await until(() => all('.meeting-file').length > 0 && all('.meeting-file .file-line, .meeting-file .image-line').length >= 5);
await until(() => q('[data-picture="photo_01.png"] img'), 15000);
const img = q('[data-picture="photo_01.png"] img');
if (img) await img.decode().catch(() => {});
return {title: q('[data-testid="meeting-page"] h1').textContent,
        sections: all('.meeting-file h2, .meeting-file summary').map(e => e.textContent),
        hit: all('.line-hit').map(e => e.textContent),
        preview: img ? [img.naturalWidth, img.naturalHeight] : null,
        missing: !!q('[data-picture="photo_01.png"] .picture-missing')};
"""

VIEWER = HELPERS + r"""
const {until, q} = window.__t;
q('[data-picture="photo_01.png"] button').click();
const viewer = await until(() => q('[data-testid="picture-viewer"]'), 10000);
if (!viewer) return {opened: false};
const img = viewer.querySelector("img");
await img.decode().catch(() => {});
const out = {opened: true, size: [img.naturalWidth, img.naturalHeight],
             closeFocused: document.activeElement === viewer.querySelector("button"),
             inert: document.getElementById("root").inert};
document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));
out.closed = !!(await until(() => !q('[data-testid="picture-viewer"]'), 5000));
out.back = document.activeElement === q('[data-picture="photo_01.png"] button');
return out;
"""

SETTINGS = HELPERS + r"""
const {until, q, all} = window.__t;
q('[data-testid="meeting-page"] button').click();  // Back
await until(() => q('[data-testid="hit"]'));
window.__ZONTE__.emit("menu:settings");
const dialog = await until(() => q('[role="dialog"]'), 10000);
if (!dialog) return {open: false};
await until(() => all('[role="dialog"] h3').some(h => h.textContent === "Search index"), 10000);
return {open: true, sections: all('[role="dialog"] h3').map(h => h.textContent),
        index: (all('[role="dialog"] h3').find(h => h.textContent === "Search index") || {parentElement: {textContent: ""}}).parentElement.textContent};
"""


def window_icon(title, timeout=15):
    """The first image of the window's _NET_WM_ICON as (width, height, ARGB pixels), or None."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True, timeout=15).stdout.split()
        for window in ids:
            out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                                 capture_output=True, text=True, timeout=15).stdout
            if "=" not in out:
                continue
            values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
            if len(values) >= 2 and len(values) >= 2 + values[0] * values[1]:
                return values[0], values[1], values[2:2 + values[0] * values[1]]
        time.sleep(0.2)
    return None


def check_icon(title):
    icon = window_icon(title)
    check(icon is not None, f"the window \"{title}\" carries an icon (_NET_WM_ICON)")
    if icon is None:
        return
    width, height, pixels = icon
    check((width, height) == (32, 32), f"the window icon is 32 x 32 ({width} x {height})")
    if (width, height) != (32, 32):
        return
    alpha = [p >> 24 for p in pixels]
    centre_row = pixels[16 * 32: 17 * 32]
    check(alpha[0] == 0 and alpha[31] == 0 and alpha[-1] == 0 and alpha[-32] == 0, "the icon's corners are transparent")
    check(all(a == 255 for a in alpha[12 * 32 + 4: 12 * 32 + 28]), "the icon is opaque inside")
    amber = [p for p in centre_row + pixels[4 * 32: 5 * 32]
             if p >> 24 == 255 and (p >> 16 & 255) > 200 and (p >> 8 & 255) > 100 and (p & 255) < 100]
    ink = [p for p in centre_row if p >> 24 == 255 and (p >> 16 & 255) < 100 and (p & 255) < 60]
    check(amber and ink, "the icon is the logo: amber square and dark letter")


def main(test):
    a = arguments("--program", "--webdriver", "--shots")
    index_program = os.path.join(os.path.dirname(os.path.abspath(a.program)), "zonte-index")
    if not check(os.access(index_program, os.X_OK), f"zonte-index is built beside the program ({index_program})"):
        return
    os.makedirs(a.shots, exist_ok=True)

    home = test.home
    make_meetings(os.path.join(home, "Documents"))
    env = program_env(home)
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    check_icon("Zonte")

    r = driver.run(s, LIST)
    print(json.dumps(r)[:1000], flush=True)
    check(sorted(r.get("rows") or []) == ["Lunch chat", "Roadmap review"],
          f"the Meetings list shows the two meetings the index read from the folder ({r})")
    check(r.get("footer", "").startswith("2 meetings in the search index"), f"the footer counts them ({r.get('footer')})")

    r = driver.run(s, SEARCH)
    print(json.dumps(r)[:1000], flush=True)
    check(r.get("hits") == ["Roadmap review"], f"searching 'roadmap' finds only the meeting that says it ({r.get('hits')})")
    check(any(p.startswith("Transcript") for p in r.get("places", [])), f"a transcript passage is among the hits ({r.get('places')})")
    check(r.get("marks") and all(m.lower() == "roadmap" for m in r["marks"]),
          f"the snippets highlight the word searched for ({r.get('marks')})")
    check(any("quarterly roadmap" in t for t in r.get("snippets", [])), "the transcript snippet holds the line's text")
    shot(driver, s, a.shots, "meetings-search.png")

    r = driver.run(s, OPEN)
    print(json.dumps(r)[:1000], flush=True)
    check(r.get("title") == "Roadmap review", f"the hit opens its meeting ({r})")
    check(r.get("sections") == ["Summary · English", "Transcript", "Notes", "Images"],
          f"the meeting page shows its files in order ({r.get('sections')})")
    check(len(r.get("hit") or []) == 1 and "quarterly roadmap" in r["hit"][0],
          f"the passage's line is highlighted ({r.get('hit')})")
    check(r.get("preview") == [299, 224] and r.get("missing") is False,
          f"the picture is read from the meeting folder and shown shrunk to 336 x 224 ({r.get('preview')})")
    shot(driver, s, a.shots, "meeting-page.png")

    r = driver.run(s, VIEWER)
    print(json.dumps(r)[:1000], flush=True)
    check(r.get("opened") is True and r.get("size") == [800, 600], f"the viewer shows the picture full size ({r})")
    check(r.get("closeFocused") is True and r.get("inert") is True, "the viewer holds the focus; the page is inert")
    check(r.get("closed") is True and r.get("back") is True, "Escape closes the viewer; the focus returns to the preview")

    r = driver.run(s, SETTINGS)
    print(json.dumps(r)[:1500], flush=True)
    check(r.get("open") is True and "Search index" in (r.get("sections") or []),
          f"Settings opens with the search index section ({r.get('sections')})")
    check("Index my meetings" in r.get("index", "") and "Size: " in r.get("index", ""),
          "the search index section shows its switch and size")
    shot(driver, s, a.shots, "settings.png")

    close_and_wait(driver, s, program, "the program exits 0 when its window closes")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-meetings-window-"))
