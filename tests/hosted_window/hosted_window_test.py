#!/usr/bin/env python3
"""A short hosted-account meeting in the real zonte_capture_selftest under Xvfb.

Run by CTest inside xvfb-run. The page tests' fake hosted server runs as a Node child process on
127.0.0.1, speaking HTTPS and WSS with a certificate made here for the name "hosted.zonte.test".
The test build's network file sends the program's own web requests for that name to the fake
(with the certificate as an extra trusted root) and its web views through the fake's proxy (with
the certificate accepted for that host). A private PulseAudio plays a tone into its null sink;
the microphone hears the sink, so both sides carry sound.

The account is set up as a user does, by importing a keyed account file (`setup_save`); Start,
the setup choices and Stop are real clicks through WebKitWebDriver. Checks: the event is created
with the key, both sides' sockets carry 24 kHz frames, the fake's captions appear on the page,
Stop closes the sockets and ends the event, the meeting folder's "transcript.txt" holds both sides'
final lines, the page confirms the saved meeting, and the program then ends cleanly. While the
meeting is live, the headphones hint's emoji draws as a glyph, not as the missing-glyph box, and
a screenshot of the live meeting goes to the build tree (--shots).
"""
import base64
import glob
import json
import os
import secrets
import subprocess
import sys
import time
from urllib.parse import quote

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "capture", "lib"))
from window_test import (Driver, Pulse, arguments, check, check_no_faults, end_session, program_env,  # noqa: E402
                         run_window_test, stop_process, wait_for_code, wait_page, wait_until, wrapper)

HOST = "hosted.zonte.test"


class FakeHosted:
    """The fake hosted server and its proxy, steered over JSON lines."""

    def __init__(self, folder, account_key):
        self.log = open(os.path.join(folder, "fake.log"), "w")
        self.proc = subprocess.Popen(
            ["node", os.path.join(HERE, "fake_hosted_main.mjs"), "--host", HOST, "--cert",
             os.path.join(folder, "cert.pem"), "--key", os.path.join(folder, "key.pem"), "--account-key", account_key],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        first = json.loads(self.proc.stdout.readline() or "{}")
        self.proxy = first.get("proxy", "")
        self.url = first.get("url", "")
        if not self.proxy.startswith("http://127.0.0.1:") or not self.url.startswith("https://127.0.0.1:"):
            raise RuntimeError(f"the fake hosted server did not come up ({first})")
        self.port = int(self.url.rsplit(":", 1)[1])

    def ask(self, order):
        self.proc.stdin.write(json.dumps(order) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def state(self):
        return self.ask({"op": "state"})

    def caption(self, message):
        return self.ask({"op": "caption", "message": message})

    def wait(self, test, what, seconds=20):
        s = wait_until(self.state, seconds, done=test)
        met = bool(test(s))
        check(met, what if met else f"in time: {what}")
        return s

    def stop(self):
        stop_process(self.proc, 5, close_input=True)
        self.log.close()


def sockets(state):
    """The fake's sockets without the key they offered (no key in the test's output)."""
    return [{k: v for k, v in x.items() if k != "protocols"} for x in state["sockets"]]


def make_certificate(folder):
    """A self-signed certificate for HOST, made for this run only."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", os.path.join(folder, "key.pem"), "-out", os.path.join(folder, "cert.pem"), "-days", "1",
                    "-subj", "/CN=" + HOST, "-addext", "subjectAltName=DNS:" + HOST],
                   check=True, capture_output=True)


def click(driver, s, xpath, seconds=15):
    """A real click on the first element the path finds, once it is there and enabled."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        try:
            found = driver.request("POST", f"/session/{s}/element", {"using": "xpath", "value": xpath})["value"]
            element = next(iter(found.values()))
            if driver.request("GET", f"/session/{s}/element/{element}/enabled")["value"]:
                driver.request("POST", f"/session/{s}/element/{element}/click", {})
                return True
        except RuntimeError as e:
            last = e
        time.sleep(0.1)
    check(False, f"clicked {xpath} ({last})")
    return False


def page_wait(driver, s, condition, what, seconds=20):
    """Waits in the page until the expression `condition` is true; answers its last value."""
    r = driver.run(s, f"""
        const deadline = Date.now() + {int(seconds * 1000)};
        let value;
        while (Date.now() < deadline) {{
          value = (() => {{ {condition} }})();
          if (value) return value;
          await new Promise((r) => setTimeout(r, 100));
        }}
        return value ?? null;""")
    check(bool(r) and not (isinstance(r, dict) and "error" in r), f"{what} ({r})")
    return r


# The hint's first character drawn in the hint's own font beside a character no font has: a
# machine without an emoji font draws both as the same missing-glyph box.
EMOJI_DRAWN = r"""
const hint = document.querySelector('.headphones');
if (!hint) return {error: 'no headphones hint'};
const style = getComputedStyle(hint);
const draw = (text) => {
  const canvas = document.createElement('canvas');
  canvas.width = 96;
  canvas.height = 96;
  const g = canvas.getContext('2d');
  g.font = `${style.fontSize} ${style.fontFamily}`;
  g.textBaseline = 'top';
  g.fillText(text, 8, 8);
  return canvas.toDataURL();
};
const first = String.fromCodePoint(hint.textContent.codePointAt(0));
return {first, differs: draw(first) !== draw(String.fromCodePoint(0x10FFFD))};
"""


def screenshot(driver, s, path):
    data = driver.request("GET", f"/session/{s}/screenshot")["value"]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(base64.b64decode(data))
    check(os.path.getsize(path) > 1000, f"screenshot {path} written")


def main(test):
    a = arguments("--program", "--webdriver", "--key-prefix", "--shots")

    account_key = a.key_prefix + secrets.token_hex(16)
    home = test.home
    make_certificate(home)
    pulse = test.keep(Pulse(os.path.join(home, "pulse")))
    fake = test.keep(FakeHosted(home, account_key))
    network = os.path.join(home, "network.json")
    with open(network, "w") as f:
        json.dump({"caFile": os.path.join(home, "cert.pem"), "connectTo": {f"{HOST}:443": fake.port},
                   "webViews": {"proxy": fake.proxy, "trust": {HOST: os.path.join(home, "cert.pem")}}}, f)
    pulse.play_tone(440)
    env = program_env(home, base=pulse.env)
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program", ["--test-network", network])
    s = driver.session(program)
    wait_page(driver, s)

    # The account as a user sets it up: a keyed account file imported, then the page anew.
    ai_json = json.dumps({"vendor": "zonte", "zonte": {"server": "https://" + HOST, "key": account_key}})
    r = driver.run(s, """
        const [text] = arguments;
        try { return {saved: await window.__ZONTE__.invoke("setup_save", {files: [{name: "ai.json", text}]})}; }
        catch (e) { return {error: String(e && e.message || e)}; }""", ai_json)
    check(r == {"saved": None}, f"the keyed account file is imported ({r})")
    r = driver.run(s, """
        const a = await window.__ZONTE__.invoke("zonte_account_get");
        return {server: a.server, keyed: a.key === arguments[0]};""", account_key)
    check(r == {"server": "https://" + HOST, "keyed": True}, f"zonte_account_get answers the imported account ({r})")
    driver.request("POST", f"/session/{s}/refresh", {})
    wait_page(driver, s)

    # Start an online call with real clicks.
    click(driver, s, "//button[normalize-space(.)='Start meeting']")
    click(driver, s, "//*[@data-testid='header-start']")
    click(driver, s, "//*[@data-testid='setup-popover']//button[normalize-space(.)='Online call']")
    click(driver, s, "//*[@data-testid='setup-popover']//*[@role='group' and @aria-label='They speak']"
                     "//button[normalize-space(.)='EN']")
    click(driver, s, "//*[@data-testid='popover-start']")

    st = fake.wait(lambda st: len(st["created"]) == 1 and len(st["sockets"]) >= 2, "an event and two sockets")
    creations = [q for q in st["requests"] if q["method"] == "POST" and q["path"] == "/api/events"]
    check(len(creations) == 1 and creations[0]["authorization"] == "Bearer " + account_key,
          "the event is created once with the imported key")
    body = json.loads(creations[0]["body"]) if creations else {}
    check(body.get("mode") == "relay" and body.get("source_languages", {}).get("them") == "en",
          f"the creation asks for a two-sided relay meeting ({body})")
    event = st["created"][0] if st["created"] else None
    check(sorted(x["speaker"] for x in st["sockets"]) == ["them", "you"] and
          all(x["eventId"] == event and x["protocols"] == ["presenter", "presenter." + account_key]
              for x in st["sockets"]), f"one socket per side on the event, offering the key ({sockets(st)})")
    page_wait(driver, s, "return document.querySelector('[data-testid=session-strip]')?.textContent.includes('live');",
              "the page shows the meeting live")
    st = fake.wait(lambda st: all(x["frames"] >= 50 for x in st["sockets"]), "a second of frames on both sides")
    check(all(x["badFrames"] == 0 for x in st["sockets"]), f"every frame is one 20 ms 24 kHz frame ({sockets(st)})")
    check(st["tunnels"] >= 3 and not st["refused"], f"the web views reached only the fake ({st['tunnels']}, {st['refused']})")

    # Captions from the fake's stream show on the page.
    fake.wait(lambda st: st["openStreams"] == 1, "the caption stream open")
    now = int(time.time() * 1000)
    fake.caption({"type": "transcript", "text": "Hello from the room", "isFinal": True, "id": 1, "ts": now, "speaker": "you"})
    fake.caption({"type": "transcript", "text": "Greetings from the call", "isFinal": True, "id": 2, "ts": now, "speaker": "them"})
    page_wait(driver, s, """const c = document.querySelector('[data-testid=captions]')?.textContent ?? '';
              return c.includes('Hello from the room') && c.includes('Greetings from the call');""",
              "both sides' captions show")
    r = driver.run(s, EMOJI_DRAWN)
    check(r == {"first": "\U0001F3A7", "differs": True}, f"the headphones hint's emoji draws as a glyph ({r})")
    screenshot(driver, s, os.path.join(a.shots, "live.png"))

    # Stop with a real click: the page closes both sockets and ends the event.
    click(driver, s, "//*[@data-testid='session-strip']//button[normalize-space(.)='Stop']")
    st = fake.wait(lambda st: all(x["closed"] for x in st["sockets"]) and
                   any(q["method"] == "DELETE" for q in st["requests"]), "sockets closed and the event ended")
    deletes = [q for q in st["requests"] if q["method"] == "DELETE"]
    check(len(deletes) == 1 and deletes[0]["authorization"] == "Bearer " + account_key,
          f"the event is ended once with the key ({[q['path'] for q in deletes]})")
    fake.caption({"type": "stream_ended"})
    fake.caption({"type": "event_end"})

    # The meeting folder: both sides' final lines in transcript.txt.
    def transcript():
        files = glob.glob(os.path.join(home, "Documents", "Zonte", "events", "*", "transcript.txt"))
        return open(files[0]).read() if len(files) == 1 else ""
    both = ("] YOU: Hello from the room\n", "] THEM: Greetings from the call\n")
    text = wait_until(transcript, 20, 0.2, done=lambda text: all(line in text for line in both))
    check("] YOU: Hello from the room\n" in text and "] THEM: Greetings from the call\n" in text,
          f"transcript.txt holds both sides' final lines under their sides ({text!r})")
    # With every caption on disk the page tells the server the meeting is saved.
    fake.wait(lambda st: any(q["method"] == "POST" and q["path"] == f"/api/events/{quote(event, safe='')}/saved"
                             and q["authorization"] == "Bearer " + account_key for q in st["requests"]),
              "the saved confirmation with the key")
    # Once the meeting is over the window closes without asking, and nothing of the hosted
    # meeting keeps the program from ending.
    page_wait(driver, s, "return !document.querySelector('[data-testid=session-strip]');", "the meeting is over")
    # The strip goes with the page's busy set, which reaches the back end a moment later: a close
    # before it does is a quit the page is asked about, and the page, idle, quits. Either way the
    # page must still be there to answer, so the session ends only once the program has.
    driver.request("DELETE", f"/session/{s}/window")
    code = wait_for_code(program, 60)
    end_session(driver, s)
    check(code == 0, f"the program ends cleanly with its window ({code})")
    if code != 0:
        with open(program + ".err", errors="replace") as f:
            print("".join(f.readlines()[-15:]))
    check_no_faults(program, "the program")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-hosted-window-",
                             tools=("pulseaudio", "pactl", "paplay", "sox", "node", "openssl")))
