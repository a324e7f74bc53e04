#!/usr/bin/env python3
"""A direct-engine meeting in the real program, from Start to the files on disk.

Run by CTest inside xvfb-run. zonte_capture_selftest starts with a test network: the in-process
fake of the Google live service answers for its real host name (its certificate made now, its
authority trusted) and also answers the summary request, and every AI call carries a fixed
token. A private PulseAudio plays tone bursts with pauses into its null sink, so the microphone
(a source that hears the sink) and the computer's sound both carry "speech". Through
WebKitWebDriver the test clicks Start meeting, the setup's Start and later Stop like a user, and
checks: interim and final live text arrive for both sides and the finals show as captions, and once
the captions are taller than the window the newest one is still in view; then
"transcript.txt" holds both sides' final lines, the summary file holds the fake's summary, and
"meeting.json" is written with the meeting's end. Then a note typed with real keys is followed at
once by Ctrl+Q, well inside the notes' half-second wait before a write: after the quit the note is
in the meeting's "notes.txt" and both traces end with their closing line, and a second start of
the program with the same home folder still finds the note there. Screenshots of the Capture view
mid-meeting (with pasted images), the all-images dialog, the camera dialog and the "Meeting saved"
dialog are written to the folder given with --shots.
"""
import glob
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "capture", "lib"))
from window_test import (Driver, Pulse, arguments, check, check_exit, close_and_wait,  # noqa: E402
                         end_session, find_window, openbox, program_env, read_text, run_window_test, shot, wait_page,
                         wait_until, wrapper, xdotool)

LIVE_HOST = "aiplatform.eu.rep.googleapis.com:443"
SUMMARY = "They agreed on the plan."
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Records what the meeting shows: every live event from the back end, and every caption element
# as it appears (an interim line lives only until its final replaces it).
WATCH = r"""
window.__seen = {live: [], captions: []};
window.__ZONTE__.listen("ai:live", (p) => window.__seen.live.push(p));
new MutationObserver(() => {
  for (const el of document.querySelectorAll(".caption")) {
    if (el.__noted) continue;
    el.__noted = true;
    window.__seen.captions.push({kind: el.dataset.kind,
      tag: (el.querySelector(".caption-tag") || {}).textContent || "",
      text: (el.querySelector(".caption-text") || {}).textContent || ""});
  }
}).observe(document.body, {childList: true, subtree: true});
return true;
"""

SIGN_IN = r"""
for (let i = 0; i < 200; i++) {
  const s = await window.__ZONTE__.invoke("login_status_get");
  if (s.status !== "loading") break;
  await new Promise((r) => setTimeout(r, 50));
}
await window.__ZONTE__.invoke("selftest_signed_in", {name: "Test User", email: "test@acme.test"});
for (let i = 0; i < 200; i++) {
  const a = await window.__ZONTE__.invoke("ai_status_get");
  if (a.ready) return a;
  await new Promise((r) => setTimeout(r, 50));
}
return await window.__ZONTE__.invoke("ai_status_get");
"""


class Page:
    def __init__(self, driver, session):
        self.driver, self.session = driver, session

    def find(self, xpath, seconds=15):
        deadline = time.time() + seconds
        while True:
            found = self.driver.request("POST", f"/session/{self.session}/elements",
                                        {"using": "xpath", "value": xpath})["value"]
            if found:
                return found[0][ELEMENT]
            if time.time() > deadline:
                raise RuntimeError("no element " + xpath)
            time.sleep(0.1)

    def click(self, xpath):
        """A real pointer click on the element, as WebKitWebDriver makes it."""
        self.driver.request("POST", f"/session/{self.session}/element/{self.find(xpath)}/click", {})

    def seen(self):
        return self.driver.run(self.session, "return window.__seen;")

    def gone(self, xpath, seconds=15):
        wait_until(lambda: not self.driver.request("POST", f"/session/{self.session}/elements",
                                                   {"using": "xpath", "value": xpath})["value"], seconds)


# The captions against the window: whether their list is taller than the window, and where the
# newest line's box lies.
CAPTIONS_BOX = r"""
const list = document.querySelector(".captions-list");
const lines = list ? list.querySelectorAll(".caption") : [];
const newest = lines.length ? lines[lines.length - 1].getBoundingClientRect() : null;
return {lines: lines.length, tall: !!list && list.scrollHeight > innerHeight, window: innerHeight,
        newest: newest && {top: newest.top, bottom: newest.bottom}};
"""

# Pastes a picture drawn on a canvas into the page, as Ctrl+V with an image on the clipboard does.
PASTE_PICTURE = r"""
const n = arguments[0];
const canvas = document.createElement("canvas");
canvas.width = 480; canvas.height = 300;
const g = canvas.getContext("2d");
g.fillStyle = "#f4efe6"; g.fillRect(0, 0, 480, 300);
g.fillStyle = ["#d9822b", "#3a7d44", "#2b5fd9", "#9b3ad9"][n % 4]; g.fillRect(40, 40, 180, 120);
g.fillStyle = "#222"; g.font = "32px sans-serif"; g.fillText("Slide " + (n + 1), 250, 110);
const blob = await new Promise((r) => canvas.toBlob(r, "image/png"));
const data = new DataTransfer();
data.items.add(new File([blob], "pasted.png", {type: "image/png"}));
document.dispatchEvent(new ClipboardEvent("paste", {clipboardData: data, bubbles: true, cancelable: true}));
return true;
"""


def by_testid(testid):
    return f"//*[@data-testid='{testid}']"


def button(name, within=""):
    return f"{within}//button[contains(normalize-space(.), '{name}')]"


def finals_by_leg(live):
    out = {}
    for p in live:
        if p.get("kind") == "final" and p.get("text"):
            out.setdefault(p.get("leg"), []).append(p["text"])
    return out


def main(test):
    a = arguments("--selftest", "--webdriver", "--shots")
    os.makedirs(a.shots, exist_ok=True)

    home = test.home
    pulse = test.keep(Pulse(os.path.join(home, "pulse")))
    pulse.play_bursts(440, 1.2, 1.0)
    config = os.path.join(home, ".config")
    app_config = os.path.join(config, "com.quorvane.zonte.open")
    os.makedirs(app_config)
    with open(os.path.join(app_config, "ai.json"), "w") as f:
        json.dump({"vendor": "google", "google": {"project": "window-p"}, "signIn": {"domain": "acme.test"}}, f)
    network = os.path.join(home, "network.json")
    answer = {"candidates": [{"content": {"parts": [{"text": SUMMARY}]}}]}
    with open(network, "w") as f:
        json.dump({"aiToken": "window-token",
                   "liveFake": {"kind": "google", "hosts": [LIVE_HOST], "postAnswer": json.dumps(answer)}}, f)
    env = program_env(home, base=pulse.env)
    # Ctrl+Q is a real key through GTK's accelerator, which needs a focused window.
    test.enter_context(openbox(env))
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.selftest, "program", ["--test-network", network])
    s = driver.session(program)
    page = Page(driver, s)
    wait_page(driver, s)
    driver.run(s, WATCH)
    status = driver.run(s, SIGN_IN)
    check(isinstance(status, dict) and status.get("ready") is True, f"AI is ready once signed in ({status})")

    page.click(button("Start meeting"))
    page.find(by_testid("capture-view"))
    page.click(by_testid("header-start"))
    popover = by_testid("setup-popover")
    page.click(button("Online call", popover))
    page.click(f"{popover}//*[@role='group' and @aria-label='They speak']//button[normalize-space(.)='EN']")
    page.click(by_testid("popover-start"))

    # Live text for both sides: at least two finals each, then Stop. A loaded machine
    # was seen to need 12 s between one side's finals.
    def two_finals_each(seen):
        finals = finals_by_leg(seen["live"])
        return len(finals.get("you", [])) >= 2 and len(finals.get("them", [])) >= 2
    seen = wait_until(page.seen, 60, 0.3, done=two_finals_each)
    live = seen["live"]
    finals = finals_by_leg(live)
    for leg in ("you", "them"):
        check(any(p.get("leg") == leg and p.get("kind") == "interim" for p in live),
              f"interim live text for {leg}")
        check(len(finals.get(leg, [])) >= 2, f"final live text for {leg} ({finals.get(leg)})")
    captions = seen["captions"]
    check(any(c["kind"] == "interim" for c in captions), "an interim caption shows on the page")
    for leg in ("you", "them"):
        shown = {c["text"] for c in captions if c["kind"] == "source"}
        check(all(t in shown for t in finals.get(leg, ["-"])), f"{leg}'s finals show as captions")
    check(not any(p.get("kind") == "degraded" for p in live), "no degraded live text")

    # Pictures pasted into the meeting: the strip lists the last three and offers all four.
    for n in range(4):
        driver.run(s, PASTE_PICTURE, n)
    page.find(by_testid("all-images-link"))

    # More captions than the window is tall: the newest one is still inside the window.
    box = wait_until(lambda: driver.run(s, CAPTIONS_BOX), 180, 0.5, done=lambda b: b["tall"])
    check(box["tall"], f"the captions grew taller than the window ({box})")
    box = wait_until(lambda: driver.run(s, CAPTIONS_BOX), 10, 0.2,
                     done=lambda b: b["newest"] and 0 <= b["newest"]["top"] and b["newest"]["bottom"] <= b["window"])
    check(box["newest"] and 0 <= box["newest"]["top"] and box["newest"]["bottom"] <= box["window"],
          f"the newest caption lies inside the window ({box})")
    shot(driver, s, a.shots, "capture-live.png")

    page.click(by_testid("all-images-link"))
    page.find(by_testid("all-images-dialog") + "//img")
    shot(driver, s, a.shots, "all-images.png")
    page.click(button("Close", by_testid("all-images-dialog")))
    page.gone(by_testid("all-images-dialog"))

    # The camera dialog; the test display has no camera, so it shows its failure text.
    page.click(button("Take a photo"))
    page.find(by_testid("camera-failure") + " | " + button("Take", by_testid("camera-dialog")), 20)
    shot(driver, s, a.shots, "camera.png")
    page.click(button("Done", by_testid("camera-dialog")))
    page.gone(by_testid("camera-dialog"))

    page.click(button("Stop", by_testid("session-strip")))

    # The meeting folder: the transcript, the summary from the fake, the final meeting.json.
    events = os.path.join(home, "Documents", "Zonte", "events")
    def folder():
        metas = glob.glob(os.path.join(events, "**", "meeting.json"), recursive=True)
        summaries = glob.glob(os.path.join(events, "**", "summary_*.txt"), recursive=True)
        meta = {}
        if metas:
            with open(metas[0]) as f:
                try:
                    meta = json.load(f)
                except ValueError:
                    pass
        return meta, summaries
    meta, summaries = wait_until(folder, 20, 0.3, done=lambda found: found[1] and "endedAt" in found[0])
    check("endedAt" in meta and meta.get("dual") is True and "durationSeconds" in meta,
          f"meeting.json is final ({meta})")
    check(len(summaries) == 1, f"one summary file ({summaries})")
    if summaries:
        with open(summaries[0]) as f:
            text = f.read()
        check(SUMMARY in text, f"the summary file holds the fake's summary ({text!r})")
        folder = os.path.dirname(summaries[0])
        transcript_path = os.path.join(folder, "transcript.txt")
        transcript = open(transcript_path).read() if os.path.exists(transcript_path) else ""
        print(transcript)
        stop_finals = finals_by_leg(page.seen()["live"])
        for leg in ("you", "them"):
            lines = stop_finals.get(leg, [])
            check(lines and all(f"] {leg.upper()}: {t}\n" in transcript for t in lines),
                  f"transcript.txt holds {leg}'s final lines under its side ({lines})")
        quit_with_a_fresh_note(driver, s, page, program, folder, os.path.join(home, "Documents", "Zonte", "logs"), a.shots)
    end_session(driver, s)

    # The same home folder again: the note is still in the meeting's notes file.
    again = wrapper(home, a.selftest, "again", ["--test-network", network])
    s = driver.session(again)
    wait_page(driver, s)
    if summaries:
        check(NOTE in read_text(os.path.join(folder, "notes.txt")), "after a restart the note is in the meeting's notes.txt")
    # Closing the window lets the page write what it holds before the program ends: the home
    # folder goes away only after that.
    close_and_wait(driver, s, again, "closing the window of the program started again exits 0",
                   "the program started again")


NOTE = "Quit straight after typing this"


def last_line_type(path):
    lines = read_text(path).splitlines()
    try:
        return json.loads(lines[-1]).get("type") if lines else None
    except ValueError:
        return None


def quit_with_a_fresh_note(driver, s, page, program, folder, logs, shots):
    """Types a note into the finished meeting and presses Ctrl+Q straight after the last key, so
    only the quit can have written it; then checks the files the quit left."""
    # The "Meeting saved" dialog stands before the notes until it is closed.
    page.find(by_testid("recap-files") + "//li")
    shot(driver, s, shots, "recap.png")
    page.click(button("Close", by_testid("recap-dialog")))
    wait_until(lambda: driver.run(s, "return !document.querySelector('[data-testid=\"recap-dialog\"]');"), 15)
    page.click("//textarea[contains(@class, 'notes-body') or ancestor::*[contains(@class, 'note-blocks')]]")
    window = find_window("^Zonte$")
    check(window is not None, "the main window is on screen")
    if window is None:
        return
    xdotool("windowactivate", "--sync", window)
    # The letters as key events to the focused box (the first one turns it into a note block,
    # which takes the focus), then the quit key within milliseconds of the last letter.
    keys = [{"type": kind, "value": ch} for ch in NOTE for kind in ("keyDown", "keyUp")]
    driver.request("POST", f"/session/{s}/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
    xdotool("key", "--clearmodifiers", "ctrl+q")
    check_exit(program, "Ctrl+Q right after typing quits with 0")
    check(NOTE in read_text(os.path.join(folder, "notes.txt")), "the note typed just before the quit is in notes.txt")
    traces = glob.glob(os.path.join(logs, "**", "*.jsonl"), recursive=True)
    app_traces = sorted(t for t in traces if os.path.basename(t).startswith("app_"))
    meeting_traces = [t for t in traces if t not in app_traces]
    check(len(meeting_traces) == 1 and last_line_type(meeting_traces[0]) == "trace_closed",
          f"the meeting's trace ends with trace_closed ({[read_text(t).splitlines()[-2:] for t in meeting_traces]})")
    check(bool(app_traces) and last_line_type(app_traces[-1]) == "trace_closed",
          f"the application trace ends with trace_closed ({app_traces})")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-meeting-window-", tools=("pulseaudio", "pactl", "paplay", "sox", "openssl")))
