#!/usr/bin/env python3
"""zonte_capture in a real window under Xvfb, driven through WebKitWebDriver.

Run by CTest inside xvfb-run. The driver starts the program itself (through a small wrapper that
records the program's exit code and standard error), so every check below runs in the real page
with the real bridge. Plain standard library only: the WebDriver wire is HTTP + JSON.
"""
import argparse
import base64
import contextlib
import json
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def arguments(*names):
    """The test's command line, where each of `names` (such as "--program") is a required option."""
    ap = argparse.ArgumentParser()
    for name in names:
        ap.add_argument(name, required=True)
    return ap.parse_args()


def outcome(began=None):
    """The test's exit code, 1 when a check failed, after its result line (with the time it took
    since `began`, when given)."""
    took = "" if began is None else f" in {time.time() - began:.0f} s"
    print(f"{'FAILED' if FAILURES else 'passed'}: {len(FAILURES)} failure(s){took}", flush=True)
    return 1 if FAILURES else 0


class WindowTest(contextlib.ExitStack):
    """One window test's surroundings: a fresh home folder, and what the test started in it (the
    driver, PulseAudio, stand-in services, a window manager), ended when the test ends, the last
    started first, whether the test returned or raised."""

    def __init__(self, home):
        super().__init__()
        self.home = home

    def keep(self, helper):
        """Ends `helper` (anything with stop()) with the test; gives it back."""
        self.callback(helper.stop)
        return helper


def run_window_test(main, prefix, tools=()):
    """Runs `main(test)` with a WindowTest in a fresh home folder named after `prefix`, and gives
    the exit code after the result line. A test that needs a program missing here (`tools`) says
    "SKIPPED: ..." instead, which CTest counts as skipped. An exception in `main` still ends what
    the test kept and the home folder, then ends the test with its trace."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is not installed")
            return 0
    began = time.time()
    with tempfile.TemporaryDirectory(prefix=prefix) as home, WindowTest(home) as test:
        main(test)
    return outcome(began)


def program_env(home, base=None, **extra):
    """An environment whose home and XDG folders are all under `home`, so a run leaves nothing behind."""
    return dict(os.environ if base is None else base, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                WEBKIT_DISABLE_DMABUF_RENDERER="1", **extra)


@contextlib.contextmanager
def openbox(env):
    """openbox as the window manager of the display while the block runs."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # It must have taken the screen before the first window maps; it says so on the root window.
    wait_until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                     capture_output=True, text=True, timeout=15).stdout, 20, 0.05)
    try:
        yield wm
    finally:
        wm.terminate()
        wm.wait(10)


def xdotool(*args, timeout=15):
    p = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    return p.stdout.strip()


class _X11:
    """A client connection of our own to the display, through libX11, for what xdotool cannot ask."""

    def __init__(self):
        import ctypes
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_ulong]
        x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")

    def pointer_held_elsewhere(self):
        """True while another client holds an active grab of the pointer (as a region selection
        does): our own grab is refused with AlreadyGrabbed. A grab we get is let go at once."""
        x, d = self.x, self.display
        answer = x.XGrabPointer(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)  # GrabModeAsync, CurrentTime
        if answer == 0:  # GrabSuccess
            x.XUngrabPointer(d, 0)
        x.XSync(d, 0)
        return answer == 1  # AlreadyGrabbed

    def keyboard_held_elsewhere(self):
        """As pointer_held_elsewhere, for the keyboard."""
        x, d = self.x, self.display
        answer = x.XGrabKeyboard(d, x.XDefaultRootWindow(d), 0, 1, 1, 0)
        if answer == 0:
            x.XUngrabKeyboard(d, 0)
        x.XSync(d, 0)
        return answer == 1

    def close(self):
        self.x.XCloseDisplay(self.display)


def wait_selection_grabs(seconds=20):
    """True once another client (such as maim's selection) holds both the pointer and the keyboard;
    False after `seconds`. Until then a press or a key goes to whatever window is under it."""
    x11 = _X11()
    try:
        # The keyboard is asked only once the pointer is held, so a probe of ours never stands
        # in the way of the selection taking the keyboard first.
        return wait_until(lambda: x11.pointer_held_elsewhere() and x11.keyboard_held_elsewhere(), seconds, 0.05)
    finally:
        x11.close()


def selection_extents():
    """The shape extents (x, y, width, height) of maim's selection window, which cover the whole
    screen until a drag is under way, then the dragged rectangle with its 1-pixel border; None
    while there is no such window."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=15).stdout
    ids = [line.split()[0] for line in tree.splitlines() if '("slop" "slop")' in line]
    if not ids:
        return None
    info = subprocess.run(["xwininfo", "-shape", "-id", ids[0]], capture_output=True, text=True, timeout=15).stdout
    m = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", info)
    if not m:
        return None
    w, h, x, y = map(int, m.groups())
    return x, y, w, h


def drag_selection(start, size, seconds=20):
    """Drags maim's region selection to a rectangle of `size` (width, height) from about `start`
    and answers the rectangle (x, y, width, height) the selection showed at the release, or None
    when it showed none.

    The selection takes its corner from where the pointer is when it notices the press, which on a
    busy machine may be after the pointer has moved on. So the pointer, pressed at `start`, walks
    away in small steps until the selection shows a drag: the corner it shows is where it really
    began. The pointer then goes `size` from there, and the button is let go only once the
    selection shows that rectangle."""
    if not wait_selection_grabs(seconds):
        return None
    whole = wait_until(selection_extents, seconds, 0.05, done=lambda e: e is not None)
    if whole is None:
        return None
    xdotool("mousemove", *map(str, start))
    xdotool("mousedown", "1")
    corner = None
    x, y = start
    for _ in range(40):
        x, y = x + 3, y + 2
        xdotool("mousemove", str(x), str(y))
        shown = wait_until(selection_extents, 0.3, 0.05, done=lambda e: e is not None and e != whole)
        if shown is not None and shown != whole:
            corner = (shown[0] + 1, shown[1] + 1)
            break
    if corner is None:
        xdotool("mouseup", "1")
        return None
    wanted = (corner[0] - 1, corner[1] - 1, size[0] + 2, size[1] + 2)
    xdotool("mousemove", str(corner[0] + size[0] - 1), str(corner[1] + size[1] - 1))
    shown = wait_until(selection_extents, seconds, 0.05, done=lambda e: e == wanted)
    xdotool("mouseup", "1")
    return None if shown != wanted else (corner[0], corner[1], size[0], size[1])


def find_window(pattern, timeout=15):
    """The first visible window whose name matches `pattern`, or None after `timeout` seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ids = xdotool("search", "--onlyvisible", "--name", pattern).split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def window_gone(pattern, timeout=15):
    """True once no visible window's name matches `pattern`; False after `timeout` seconds."""
    return wait_until(lambda: not xdotool("search", "--onlyvisible", "--name", pattern), timeout, 0.2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, webdriver, env):
        # Window tests run side by side: a port another test's driver took in the meantime makes
        # ours exit, and its answer must not be taken for ours.
        deadline = time.time() + 20
        while True:
            self.port = free_port()
            self.proc = subprocess.Popen([webdriver, f"--port={self.port}"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._wait_for_status(deadline):
                return
            if time.time() > deadline:
                raise RuntimeError("WebKitWebDriver did not come up")

    def _wait_for_status(self, deadline):
        while time.time() <= deadline:
            if self.proc.poll() is not None:
                return False
            try:
                self.request("GET", "/status")
                return self.proc.poll() is None
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        self.proc.kill()
        self.proc.wait()
        return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}")

    def session(self, binary):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        session = self.request("POST", "/session", caps)["value"]["sessionId"]
        # WebDriver gives a script 30 s; a loaded machine can take longer to answer one that waits
        # on the program, and a test should fail on its own condition, not on the driver's clock.
        self.request("POST", f"/session/{session}/timeouts", {"script": 120000})
        return session

    def run(self, session, script, *args):
        """Runs an async script body; `done(value)` ends it. Page exceptions come back as {error}."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   "(async () => {" + script + "})().then(done, (e) => done({error: String(e && e.message || e)}));")
        return self.request("POST", f"/session/{session}/execute/async",
                            {"script": wrapped, "args": list(args)}, timeout=150)["value"]

    def stop(self):
        stop_process(self.proc)


def stop_process(proc, seconds=10, close_input=False):
    """Ends a helper process that may already be gone: asked to end (its standard input closed,
    or SIGTERM), then killed when it has not ended within `seconds`."""
    if proc is None or proc.poll() is not None:
        return
    if close_input:
        proc.stdin.close()
    else:
        proc.terminate()
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wrapper(folder, program, name, args=()):
    """A launcher that records the program's exit code and standard error for the test; `args` go
    before the driver's own."""
    path = os.path.join(folder, name)
    extra = "".join(f" \"{arg}\"" for arg in args)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"\"{program}\"{extra} \"$@\" 2>\"{path}.err\"\n"
                f"echo $? >\"{path}.code.tmp\" && mv \"{path}.code.tmp\" \"{path}.code\"\n")
    os.chmod(path, 0o755)
    return path


# Lines on the program's standard error that mean a fault, whatever the exit code says. GLib's
# criticals read "Domain-CRITICAL **" or, from code without a log domain, "CRITICAL **".
FAULT_LINE = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:|"
                        r"terminate called|[Aa]ssertion|CRITICAL \*\*|free\(\): |double free|"
                        r"Segmentation fault|stack smashing")


def read_text(path):
    """A file's text, or "" while it does not exist yet."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def fault_lines(path):
    """The fault lines in what the wrapper at `path` recorded of the program's standard error."""
    try:
        with open(path + ".err", errors="replace") as f:
            return [line.rstrip() for line in f if FAULT_LINE.search(line)]
    except FileNotFoundError:
        return []


def check_no_faults(path, what):
    lines = fault_lines(path)
    check(not lines, f"{what}: no fault line on standard error ({lines[:5]})")


def wait_until(probe, seconds, pause=0.1, done=bool):
    """Asks `probe` every `pause` seconds until `done` holds for its answer (by default: the answer
    is true) or `seconds` have passed; gives its last answer."""
    deadline = time.time() + seconds
    while True:
        value = probe()
        if done(value) or time.time() > deadline:
            return value
        time.sleep(pause)


def wait_for_code(path, seconds=20):
    """The exit code the wrapper at `path` recorded, once it is there; None after `seconds`."""
    def recorded():
        try:
            with open(path + ".code") as f:
                return int(f.read().strip())
        except FileNotFoundError:
            return None
    return wait_until(recorded, seconds, done=lambda code: code is not None)


class Pulse:
    """A private PulseAudio daemon with one null sink as the default."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.socket = os.path.join(folder, "native")
        self.env = dict(os.environ, HOME=folder, PULSE_RUNTIME_PATH=os.path.join(folder, "runtime"),
                        PULSE_STATE_PATH=os.path.join(folder, "state"), PULSE_SERVER="unix:" + self.socket)
        self.log = open(os.path.join(folder, "pulse.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-n",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=self.env, stdout=self.log, stderr=self.log)
        self.player = None
        self.others = []
        deadline = time.time() + 60
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode != 0:
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("pulseaudio did not come up")
            time.sleep(0.1)
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=zonte_test"], env=self.env, check=True,
                       capture_output=True)
        subprocess.run(["pactl", "set-default-sink", "zonte_test"], env=self.env, check=True)
        # A microphone that hears the sink: WebKitGTK offers no monitor source as a capture device.
        subprocess.run(["pactl", "load-module", "module-remap-source", "master=zonte_test.monitor",
                        "source_name=zonte_mic"], env=self.env, check=True, capture_output=True)
        subprocess.run(["pactl", "set-default-source", "zonte_mic"], env=self.env, check=True)

    def add_microphone(self, name, description, hz):
        """A second microphone beside the default one: a source named `name`, shown to pages as
        `description`, that hears a null sink of its own where a tone of `hz` plays."""
        sink = name + "_sink"
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=" + sink], env=self.env, check=True,
                       capture_output=True)
        subprocess.run(["pactl", "load-module", "module-remap-source", f"master={sink}.monitor", "source_name=" + name,
                        f"source_properties=device.description={description}"], env=self.env, check=True,
                       capture_output=True)
        self.others.extend(self._stream(sink, ["sine", str(hz), "vol", "0.5"]))

    def play_tone(self, hz):
        """A tone into the default sink until the test ends."""
        *generator, self.player = self._stream("zonte_test", ["sine", str(hz), "vol", "0.5"])
        self.others.extend(generator)

    def play_bursts(self, hz, on_seconds, off_seconds):
        """A tone of `on_seconds`, then silence of `off_seconds`, over and over until the test ends:
        speech with pauses, as a transcription service hears it."""
        repeats = int(self.PLAY_SECONDS / (on_seconds + off_seconds))
        *generator, self.player = self._stream(
            "zonte_test", [str(on_seconds), "sine", str(hz), "vol", "0.5", "pad", "0", str(off_seconds), "repeat",
                           str(repeats)], timed=False)
        self.others.extend(generator)

    # Sound is made as it plays, for longer than any test runs: a tone of a fixed length ran out
    # before a test on a loaded machine got to listen to it.
    PLAY_SECONDS = 3600

    def _stream(self, sink, synth, timed=True):
        """sox makes 48 kHz stereo sound as fast as the sink takes it; gives (generator, player)."""
        length = [str(self.PLAY_SECONDS)] if timed else []
        generator = subprocess.Popen(["sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed",
                                      "-t", "raw", "-", "synth", *length, *synth], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        player = subprocess.Popen(["pacat", "--playback", "--device=" + sink, "--rate=48000", "--channels=2",
                                   "--format=s16le"], stdin=generator.stdout, env=self.env)
        generator.stdout.close()
        return generator, player

    def stop(self):
        for p in (*self.others, self.player, self.proc):
            stop_process(p, 5)
        self.log.close()


def end_session(driver, session, timeout=60):
    """Ends the driver's session of a program that may already be gone."""
    try:
        driver.request("DELETE", f"/session/{session}", timeout=timeout)
    except (RuntimeError, OSError):
        pass


def check_exit(program, exits, faults="the program"):
    """Waits for the program's end; checks it exits 0 (`exits` says so) with no fault line."""
    code = wait_for_code(program)
    check(code == 0, f"{exits} (got {code})")
    check_no_faults(program, faults)


def close_and_wait(driver, session, program, exits, faults="the program"):
    """Closes the session's window, then checks the program's end as check_exit does."""
    driver.request("DELETE", f"/session/{session}/window")
    check_exit(program, exits, faults)
    driver.request("DELETE", f"/session/{session}")


def wait_page(driver, session):
    return driver.run(session, """
        for (let i = 0; i < 800 && document.readyState !== "complete"; i++) await new Promise(r => setTimeout(r, 25));
        return {ready: document.readyState, url: location.href};""")


# WebKit takes a screenshot at the page's next rendering update; a page that changes nothing
# (the meeting page between two rescans) has none for a long while. A dot that changes its shade
# every 50 ms while the screenshot is taken gives it one.
TICK_START = r"""
const dot = document.createElement("div");
dot.id = "__shot_tick";
dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.02;pointer-events:none;";
document.body.appendChild(dot);
let odd = false;
window.__shotTick = setInterval(() => { odd = !odd; dot.style.background = odd ? "#000" : "#fff"; }, 50);
return true;
"""
TICK_STOP = "clearInterval(window.__shotTick); document.getElementById('__shot_tick')?.remove(); return true;"


def shot(driver, s, folder, name):
    driver.run(s, TICK_START)
    try:
        data = driver.request("GET", f"/session/{s}/screenshot")["value"]
    finally:
        driver.run(s, TICK_STOP)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(base64.b64decode(data))
    check(os.path.getsize(path) > 1000, f"screenshot {name} written")

BRIDGE_CHECKS = r"""
const z = window.__ZONTE__;
const out = {};
out.label = z.label;
out.frozen = Object.isFrozen(z);
out.secure = window.isSecureContext;
out.worklet = typeof AudioWorkletNode;
// The page's security policy: the page itself still renders; no eval, no inline script.
for (let i = 0; i < 800 && !(document.getElementById("root") || {childElementCount: 0}).childElementCount; i++) {
  await new Promise(r => setTimeout(r, 25));
}
out.rendered = (document.getElementById("root") || {childElementCount: 0}).childElementCount > 0;
out.evalBlocked = (() => { try { eval("1 + 1"); return false; } catch (e) { return true; } })();
out.functionBlocked = (() => { try { new Function("return 1")(); return false; } catch (e) { return true; } })();
const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true;";
document.head.appendChild(inline);
out.inlineRan = window.__inlineRan === true;
out.greet = await z.invoke("greet", {name: "Ada"});
out.greetMissing = await z.invoke("greet", {}).then(() => "resolved", (e) => e);
out.unknown = await z.invoke("no_such_command").then(() => "resolved", (e) => e);

// Page -> page through the shell, and page -> back end -> page.
const loop = new Promise((resolve) => { const off = z.listen("selftest:loop", (p) => { off(); resolve(p); }); });
z.emit("selftest:loop", {n: 1});
out.loop = await loop;
const pong = new Promise((resolve) => { const off = z.listen("selftest:pong", (p) => { off(); resolve(p); }); });
z.emit("selftest:ping", {x: 2});
out.pong = await pong;

// A back-end event emitted before the reply is already there when the reply resolves;
// an event for another window never arrives here.
let ordered = null, elsewhere = false;
z.listen("selftest:ordered", (p) => { ordered = p; });
z.listen("selftest:elsewhere", () => { elsewhere = true; });
await z.invoke("selftest_emit", {event: "selftest:ordered", payload: 42, target: "main"});
out.orderedBeforeReply = ordered;
await z.invoke("selftest_emit", {event: "selftest:elsewhere", payload: 1, target: "panel"});
await new Promise((r) => setTimeout(r, 300));
out.elsewhere = elsewhere;

// Raw bodies: JSON answer with the headers seen, raw bytes answer, failure value unchanged.
const body = new Uint8Array(3200);
let sum = 0;
for (let i = 0; i < body.length; i++) { body[i] = (i * 7) & 0xff; sum += body[i]; }
out.expectedSum = sum;
out.raw = await z.invokeRaw("selftest_raw", body, {leg: "you"});
const reversed = await z.invokeRaw("selftest_raw", new Uint8Array([1, 2, 3, 250]), {"x-answer": "bytes"});
out.rawBytes = reversed instanceof ArrayBuffer ? Array.from(new Uint8Array(reversed)) : String(reversed);
out.rawFailure = await z.invokeRaw("selftest_raw", new Uint8Array([1]), {"x-answer": "failure"}).then(() => "resolved", (e) => e);
out.rawGreet = await z.invokeRaw("greet", new Uint8Array([1]), {}).then(() => "resolved", (e) => e);

// A channel: every message, in order, before the reply.
const messages = [];
const channel = z.channel((m) => messages.push(m));
const answer = await z.invoke("selftest_channel", {onMessage: channel, count: 200});
out.channelAnswer = answer;
out.channelCount = messages.length;
let inOrder = true;
for (let i = 0; i < 200; i++) {
  const j = messages[2 * i], b = messages[2 * i + 1];
  if (!j || j.seq !== i || !(b instanceof ArrayBuffer)) { inOrder = false; break; }
  const bytes = new Uint8Array(b);
  if (bytes.length !== 2 || bytes[0] !== (i & 0xff) || bytes[1] !== 0xff - (i & 0xff)) { inOrder = false; break; }
}
out.channelInOrder = inOrder;
return out;
"""


# Live text from the page against the fake providers of the test build: start both sides, send
# tone then silence parcels as raw bodies, see a final text per side, then stop: both sides'
# "closed" events are there when the stop answers.
LIVE_CHECKS = r"""
const provider = arguments[0];
const z = window.__ZONTE__;
const out = {};
const until = async (f) => { for (let i = 0; i < 400 && !f(); i++) await new Promise(r => setTimeout(r, 25)); return f(); };
const live = [];
const off = z.listen("ai:live", (p) => live.push(p));
out.start = await z.invoke("selftest_live_start", {provider, req: {legs: [{leg: "you", lang: "en"}, {leg: "them", lang: "de"}]}})
  .then((v) => v, (e) => ({failed: e}));
const loud = new Uint8Array(3200);
for (let i = 0; i < 1600; i++) { const v = i % 2 ? 3000 : -3000; loud[2 * i] = v & 0xff; loud[2 * i + 1] = (v >> 8) & 0xff; }
const quiet = new Uint8Array(3200);
out.audio = [];
for (const leg of ["you", "them"]) {
  for (let i = 0; i < 15; i++) out.audio.push(await z.invokeRaw("ai_live_audio", i < 10 ? loud : quiet, {leg}).then((v) => v, (e) => e));
}
await until(() => live.filter((e) => e.kind === "final").length >= 2);
out.finals = live.filter((e) => e.kind === "final").map((e) => e.leg).sort();
out.stop = await z.invoke("ai_live_stop");
out.closed = live.filter((e) => e.kind === "closed").map((e) => e.leg).sort();
// What the page's handlers are given: an object of exactly these members, the text always a text.
out.forms = [...new Set(live.map((e) => e !== null && typeof e === "object"
  ? Object.keys(e).sort().join(",") + " " + Object.values(e).map((v) => typeof v).join(",") : typeof e))];
out.closedTexts = live.filter((e) => e.kind === "closed").map((e) => e.text);
out.degraded = live.filter((e) => e.kind === "degraded").length;
out.after = await z.invokeRaw("ai_live_audio", quiet, {leg: "you"}).then(() => "resolved", (e) => e);
off();
return out;
"""


CAPTURE_CHECKS = r"""
const out = {errors: []};
window.addEventListener("error", (e) => out.errors.push(String(e.message)));
window.addEventListener("unhandledrejection", (e) => out.errors.push(String(e.reason)));
const until = async (f) => { for (let i = 0; i < 800 && !f(); i++) await new Promise(r => setTimeout(r, 25)); return f(); };
const q = (sel) => document.querySelector(sel);
const button = (root, text) => Array.from(root.querySelectorAll("button")).find((b) => b.textContent === text);
out.ai = await window.__ZONTE__.invoke("ai_status_get").catch((e) => ({failed: String(e)}));
await until(() => q('nav a[data-module="capture"]'));
q('nav a[data-module="capture"]').click();
out.view = !!(await until(() => q('[data-testid="capture-view"]')));
// Readiness is asked when the module mounts; Start is offered once its answer is there.
await until(() => q('[data-testid="header-start"]') && !q('[data-testid="header-start"]').disabled);
const start = q('[data-testid="header-start"]');
out.startDisabled = start.disabled;
out.startTitle = start.title;
out.summary = (q('[data-testid="setup-langs"]') || {}).textContent;
q('[data-testid="setup-summary"]').click();
const pop = await until(() => q('[data-testid="setup-popover"]'));
out.popover = !!pop;
out.title = !!q('input[aria-label="Meeting title"]');
out.notesStatus = (q('[data-testid="notes-status"]') || {}).textContent;
button(pop, "Online call").click();
await until(() => pop.querySelector('[aria-label="They speak"]'));
button(pop.querySelector('[aria-label="They speak"]'), "EN").click();
await until(() => !q('[data-testid="popover-start"]').disabled);
out.translateOffered = !!Array.from(pop.querySelectorAll(".popover-heading")).find((e) => e.textContent === "Translate to");
out.popoverStartDisabled = q('[data-testid="popover-start"]').disabled;
if (!out.popoverStartDisabled) {
  q('[data-testid="popover-start"]').click();
  await until(() => q('[data-testid="capture-error"]'));
  out.startError = (q('[data-testid="capture-error"]') || {}).textContent;
  await until(() => !q('[data-testid="session-strip"]') && !q('[data-testid="header-start"]').disabled);
  out.strip = !!q('[data-testid="session-strip"]');
  out.startAgain = !q('[data-testid="header-start"]').disabled;
}
document.querySelector('nav a:not([data-module])').click();
await until(() => q('[data-testid="meetings-folder-card"]'));
out.homeCards = Array.from(document.querySelectorAll('.home-cards [data-testid]')).map((e) => e.getAttribute("data-testid"));
return out;
"""

# The page's workers and worklets load from the embedded assets: every worker and worklet file
# the page's scripts name, and the recorder worker encodes generated sound to MP3 here too.
WORKER_CHECKS = r"""
const out = {workers: {}, worklets: {}};
const html = await (await fetch("/index.html")).text();
const scripts = [...new Set(html.match(/\/assets\/[\w.-]+\.js/g) || [])];
const names = new Set();
for (const src of scripts) {
  const code = await (await fetch(src)).text();
  for (const m of code.match(/\/assets\/[\w-]*(?:[wW]orker|[wW]orklet)-[\w-]+\.js/g) || []) names.add(m);
}
out.names = [...names].sort();
const settle = (p, ms) => Promise.race([p, new Promise((r) => setTimeout(() => r("timed out"), ms))]);
for (const url of out.names.filter((n) => /orklet-/.test(n))) {
  out.worklets[url] = await settle(new OfflineAudioContext(1, 128, 24000).audioWorklet.addModule(url).then(() => "loaded", (e) => String(e)), 10000);
}
for (const url of out.names.filter((n) => /orker-/.test(n) && !n.includes("/recorder-worker-"))) {
  const w = new Worker(url, {type: "module"});
  out.workers[url] = await settle(new Promise((resolve) => {
    w.onerror = (e) => resolve("error: " + e.message);
    setTimeout(() => resolve("running"), 1000);
  }), 5000);
  w.terminate();
}
const recorder = out.names.find((n) => n.includes("/recorder-worker-"));
if (recorder) {
  const w = new Worker(recorder, {type: "module", name: "recorder-worker"});
  const chunks = [];
  const stopped = new Promise((resolve) => {
    w.onmessage = (e) => {
      if (e.data && e.data.type === "chunk") chunks.push(e.data.bytes);
      if (e.data && e.data.type === "stopped") resolve("stopped");
    };
    w.onerror = (e) => resolve("error: " + e.message);
  });
  const channel = new MessageChannel();
  w.postMessage({type: "init", pcmPort: channel.port1}, [channel.port1]);
  for (let f = 0; f < 100; f++) {
    const s = new Int16Array(480);
    for (let i = 0; i < 480; i++) s[i] = Math.round(8000 * Math.sin(2 * Math.PI * 300 * (f * 480 + i) / 24000));
    channel.port2.postMessage(s.buffer, [s.buffer]);
  }
  // The first piece (after 5 s) holds what was encoded by then; the rest comes after "stop".
  for (let i = 0; i < 300 && chunks.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  w.postMessage({type: "stop"});
  out.recorder = await settle(stopped, 10000);
  const bytes = [];
  for (const c of chunks) bytes.push(...c);
  out.mp3 = bytes;
}
return out;
"""


def mp3_frames_ok(data):
    """Every 144 bytes one MPEG-2 Layer III mono 24 kHz 48 kbit/s frame header, no tag."""
    if not data or len(data) % 144 or data[:3] == b"ID3" or data[-128:-125] == b"TAG":
        return False
    return all(data[i] == 0xFF and data[i + 1] == 0xF3 and data[i + 2] == 0x64 and data[i + 3] & 0xC0 == 0xC0
               for i in range(0, len(data), 144))


# The capture of the computer's sound from the page: the statuses arrive as the text of a compact
# JSON object, which the page writes into its meeting trace as it is.
SYSTEM_STATUS_CHECKS = r"""
const z = window.__ZONTE__;
const out = {};
const until = async (f) => { for (let i = 0; i < 400 && !f(); i++) await new Promise(r => setTimeout(r, 25)); return f(); };
const statuses = [];
const off = z.listen("meeting:system_status", (p) => statuses.push(p));
let chunks = 0;
const channel = z.channel(() => { chunks += 1; });
out.connect = await z.invoke("meeting_system_connect", {channel});
await until(() => statuses.length > 0 && chunks > 0);
out.chunks = chunks > 0;
out.disconnect = await z.invoke("meeting_system_disconnect");
await until(() => statuses.some((p) => typeof p === "string" && JSON.parse(p).event === "stopped"));
off();
out.statuses = statuses.map((p) => typeof p === "string" ? p : {notText: p});
return out;
"""


AI_STATUS_CHECKS = r"""
const z = window.__ZONTE__;
const out = {};
out.before = await z.invoke("ai_status_get");
const files = [
  {name: "ai.json", text: JSON.stringify({vendor: "google", google: {project: "acme-p"}, signIn: {domain: "acme.test"}})},
  {name: "oauth-clients.json", text: JSON.stringify({google: {clientId: "gid.apps", clientSecret: "g-secret"}})},
];
out.saved = await z.invoke("setup_save", {files}).then(() => "saved", (e) => e);
for (let i = 0; i < 100; i++) {
  out.login = (await z.invoke("login_status_get")).status;
  if (out.login !== "unavailable" && out.login !== "loading") break;
  await new Promise((r) => setTimeout(r, 100));
}
out.after = await z.invoke("ai_status_get");
return out;
"""


def main(test):
    a = arguments("--program", "--selftest", "--webdriver")

    home = test.home
    env = program_env(home)
    driver = test.keep(Driver(a.webdriver, env))
    # 1. The bridge in the test build of the program, with a sound server of its own.
    pulse = test.keep(Pulse(os.path.join(home, "pulse")))
    selftest = wrapper(home, "/usr/bin/env", "selftest", ["PULSE_SERVER=" + pulse.env["PULSE_SERVER"], a.selftest])
    s = driver.session(selftest)
    page = wait_page(driver, s)
    check(page.get("url") == "zonte://localhost/index.html", f"main page loads from the page scheme ({page})")
    r = driver.run(s, BRIDGE_CHECKS)
    print(json.dumps(r)[:2000])
    check(r.get("label") == "main" and r.get("frozen") is True, "window.__ZONTE__ is frozen and labelled main")
    check(r.get("secure") is True and r.get("worklet") == "function", "the page is a secure context with audio worklets")
    check(r.get("rendered") is True, "the main page renders under its security policy")
    check(r.get("evalBlocked") is True and r.get("functionBlocked") is True and r.get("inlineRan") is False,
          "the page's security policy refuses eval and inline script")
    check("Ada" in str(r.get("greet")), "greet answers with the name")
    check(r.get("greetMissing") == "invalid args `name` for command `greet`: command greet missing required key name",
          "a missing argument fails with its exact text")
    check(r.get("unknown") == "Command no_such_command not found", "an unknown command is refused")
    check(r.get("loop") == {"n": 1}, "page event reaches the page's listener")
    check(r.get("pong") == {"echo": {"x": 2}, "from": "main"}, "page event reaches the back end, its answer comes back")
    check(r.get("orderedBeforeReply") == 42, "a back-end event arrives before the reply sent after it")
    check(r.get("elsewhere") is False, "an event for another window does not arrive")
    check(r.get("raw") == {"length": 3200, "leg": "you", "sum": r.get("expectedSum"), "window": "main"},
          "raw body arrives whole with its headers")
    check(r.get("rawBytes") == [250, 3, 2, 1], "raw bytes answer arrives as an ArrayBuffer")
    check(r.get("rawFailure") == {"code": 7, "message": "refused on purpose"}, "raw failure value passes unchanged")
    check(r.get("rawGreet") == "invalid args `name` for command `greet`: command greet expected a value for key name "
          "but the IPC call used a bytes payload", "a keyed command refuses a raw body")
    check(r.get("channelAnswer") == {"sent": 400} and r.get("channelCount") == 400 and r.get("channelInOrder") is True,
          "channel delivers every message in order before the reply")
    for provider in ("azure", "google"):
        r = driver.run(s, LIVE_CHECKS, provider)
        print(json.dumps(r)[:1000])
        check(r.get("start") is None, f"{provider}: live text starts from the page ({r.get('start')})")
        check(r.get("audio") == [None] * 30, f"{provider}: every parcel is taken ({r.get('audio')})")
        check(r.get("finals") == ["them", "you"], f"{provider}: each side's speech comes back as final text")
        check(r.get("stop") is None and r.get("closed") == ["them", "you"] and r.get("degraded") == 0,
              f"{provider}: both sides are closed when the stop answers ({r})")
        check(r.get("after") == "Live text is not running", f"{provider}: no audio is taken after the stop")
        check(r.get("forms") == ["kind,leg,text string,string,string"] and r.get("closedTexts") == ["", ""],
              f"{provider}: every \"ai:live\" reaches the page as {{leg, kind, text}}, closed with an empty text ({r})")
    r = driver.run(s, SYSTEM_STATUS_CHECKS)
    print(json.dumps(r)[:1000])
    statuses = r.get("statuses") or []
    texts = [p for p in statuses if isinstance(p, str)]
    check(r.get("connect") is None and r.get("chunks") is True and r.get("disconnect") is None,
          f"the computer's sound reaches the page ({r})")
    check(statuses and len(texts) == len(statuses), f"every sound status reaches the page as a text ({statuses})")
    compact = [json.dumps(json.loads(p), separators=(",", ":"), sort_keys=True, ensure_ascii=False) for p in texts]
    check(texts == compact, f"each status text is compact JSON with its members in byte order ({texts})")
    started = json.loads(texts[0]) if texts else {}
    check(started.get("event") == "started" and started.get("path") in ("autoconvert", "resample")
          and texts[-1] == '{"event":"stopped"}', f"the page hears the capture start and stop ({texts})")
    # The live checks wrote a setup file for their provider; the program below starts fresh.
    for folder, _, files in os.walk(home):
        if "ai.json" in files:
            os.remove(os.path.join(folder, "ai.json"))

    # The configured window: 1180 x 740 client area, never smaller than 960 x 640.
    size = driver.run(s, "return [window.innerWidth, window.innerHeight, document.title];")
    check(size[:2] == [1180, 740], f"main window opens with a 1180 x 740 client area ({size})")
    driver.request("POST", f"/session/{s}/window/rect", {"width": 400, "height": 300})
    time.sleep(0.5)
    small = driver.run(s, "return [window.innerWidth, window.innerHeight];")
    check(small[0] >= 960 and small[1] >= 640, f"main window cannot shrink below 960 x 640 ({small})")

    # Local storage must survive a restart (persistent profile in app data).
    driver.run(s, "localStorage.setItem('zonte-window-test', 'kept'); return true;")
    close_and_wait(driver, s, selftest, "closing the main window exits 0", "the test build")

    # 2. The program itself: greet, persistence, close -> 0.
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    r = driver.run(s, """return {greet: await window.__ZONTE__.invoke("greet", {name: "Zonte"}),
                                  kept: localStorage.getItem('zonte-window-test'),
                                  selftest: await window.__ZONTE__.invoke("selftest_raw").then(() => "resolved", (e) => e)};""")
    check("Zonte" in str(r.get("greet")), "the program answers greet")
    check(r.get("kept") == "kept", "local storage survives a restart")
    check(r.get("selftest") == "Command selftest_raw not found", "the program has no self-test commands")

    # The Capture module in the real page: its view from the sidebar, the setup, Home's cards.
    r = driver.run(s, CAPTURE_CHECKS)
    print(json.dumps(r)[:2000])
    check(r.get("view") is True, f"the sidebar's Capture entry shows the Capture view ({r})")
    ai = r.get("ai") or {}
    check(ai.get("ready") is True and ai.get("account") is True,
          f"a fresh setup is the built-in hosted account, which needs no sign-in for AI ({ai})")
    check(r.get("startDisabled") is False and r.get("startTitle") == "", "Start is offered while AI is ready")
    check(r.get("summary") == "NO ⇄ ?" and r.get("popover") is True, "the setup summary opens the setup popover")
    check(r.get("translateOffered") is False, "a hosted account offers no translation")
    check(r.get("popoverStartDisabled") is False and
          r.get("startError") == "This computer is not connected to the Zonte account. Press Connect in Settings",
          "Start on the built-in hosted account, not connected on this computer, says so")
    check(r.get("strip") is False and r.get("startAgain") is True, "nothing keeps running; Start is offered again")
    check(r.get("title") is True and r.get("notesStatus") == "notes · not started", "the notes header shows before a meeting")
    check(r.get("homeCards") == ["meetings-folder-card"], f"Home shows the meetings folder card and no meeting cards ({r})")
    check(r.get("errors") == [], f"no page errors while clicking through Capture ({r.get('errors')})")
    r = driver.run(s, WORKER_CHECKS)
    print(json.dumps({k: v for k, v in r.items() if k != "mp3"})[:2000])
    names = r.get("names") or []
    check(any("/recorder-worker-" in n for n in names), f"the page names the recorder worker ({names})")
    check(all(v == "loaded" for v in (r.get("worklets") or {}).values()), f"every worklet loads ({r.get('worklets')})")
    check(all(v == "running" for v in (r.get("workers") or {}).values()), f"every worker starts ({r.get('workers')})")
    mp3 = bytes(r.get("mp3") or [])
    check(r.get("recorder") == "stopped" and mp3_frames_ok(mp3) and 80 <= len(mp3) // 144 <= 90,
          f"the recorder worker encodes 2 s into whole 144-byte frames ({r.get('recorder')}, {len(mp3)} bytes)")
    # AI readiness follows the sign-in: the built-in hosted account does its AI on its
    # server; after a Google setup is saved the user must sign in first.
    r = driver.run(s, AI_STATUS_CHECKS)
    print(json.dumps(r)[:1000])
    check(r.get("before") == {"ready": True, "reason": None, "account": True},
          f"without setup files AI is the hosted account's ({r.get('before')})")
    check(r.get("saved") == "saved", f"a Google setup is saved ({r.get('saved')})")
    check(r.get("login") == "signedOut" and
          r.get("after") == {"ready": False, "reason": "Sign in in Settings to use AI", "account": False},
          f"with a Google setup and no sign-in AI asks to sign in ({r.get('login')}, {r.get('after')})")
    close_and_wait(driver, s, program, "the program exits 0 when its window closes")

    # 3. A failing context build: exit 101 and one line on standard error, before any window.
    p = subprocess.run([a.selftest, "--fail-context"], env=env, capture_output=True, text=True, timeout=60)
    lines = [l for l in p.stderr.splitlines() if l.strip()]
    check(p.returncode == 101, f"failed context build exits 101 (got {p.returncode})")
    check(lines == ["creating the generated application context panicked: forced failure of the test build"],
          f"failed context build writes its one line ({lines})")

    # 4. A failing setup step: the window existed, the start still ends with 101 and its line.
    p = subprocess.run([a.selftest, "--fail-setup"], env=env, capture_output=True, text=True, timeout=60)
    lines = [l for l in p.stderr.splitlines() if l.startswith("Failed to setup app")]
    check(p.returncode == 101, f"failed setup step exits 101 (got {p.returncode})")
    check(lines == ["Failed to setup app: forced setup failure of the test build"],
          f"failed setup step writes its line ({lines})")

    # 5. An app-data folder that cannot be made (its parent is a file): the program still starts,
    # its page answers, and it says why nothing is kept.
    blocked = os.path.join(home, "not-a-folder")
    open(blocked, "w").close()
    program = wrapper(home, "/usr/bin/env", "no-app-data", [f"XDG_DATA_HOME={blocked}/data", a.program])
    s = driver.session(program)
    wait_page(driver, s)
    r = driver.run(s, """return await window.__ZONTE__.invoke("greet", {name: "Zonte"});""")
    check("Zonte" in str(r), f"without an app-data folder the program starts and answers ({r})")
    close_and_wait(driver, s, program, "without an app-data folder the program exits 0 when its window closes")
    with open(program + ".err", errors="replace") as f:
        said = f.read()
    check(f"starting without app data: cannot create {blocked}/data/" in said,
          "the program says it starts without app data")

    # 6. No home folder at all: HOME unset, run as a user the password database does not know, in a
    # session that still has its runtime folder. The program still starts and answers, says why it
    # keeps nothing, the sign-in store is never ready, and nothing lands in its working folder in
    # place of the missing folders.
    stranger = next(uid for uid in range(4242, 5242) if not known_uid(uid))
    # Changing user takes root; elsewhere, password-less sudo.
    as_root = [] if os.geteuid() == 0 else ["/usr/bin/sudo", "-n"]
    workdir = tempfile.mkdtemp(prefix="zonte-no-home-")
    runtime = tempfile.mkdtemp(prefix="zonte-no-home-runtime-")
    os.chmod(workdir, 0o777)  # the stranger may write there: what it would leave shows
    subprocess.run(as_root + ["/usr/bin/chown", f"{stranger}:{stranger}", runtime], check=True)
    try:
        runner = as_root + [
            "/usr/bin/setpriv", f"--reuid={stranger}", f"--regid={stranger}", "--clear-groups",
            "/usr/bin/env", "-C", workdir,
            *[arg for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "DBUS_SESSION_BUS_ADDRESS") for arg in ("-u", name)],
            f"XDG_RUNTIME_DIR={runtime}"]
        program = wrapper(home, runner[0], "no-home", runner[1:] + [a.program])
        try:
            s = driver.session(program)
        except (OSError, RuntimeError) as e:
            with open(program + ".err", errors="replace") as f:
                said = f.read()
            check(False, f"without a home folder the program starts (no session: {e}; "
                         f"exit {wait_for_code(program)}; said {said[-1000:]!r})")
            return
        wait_page(driver, s)
        r = driver.run(s, """
            const z = window.__ZONTE__;
            const failure = (p) => p.then(() => "answered", (e) => String(e?.message ?? e));
            return {greet: await z.invoke("greet", {name: "Zonte"}),
                    get: await failure(z.invoke("gateway_token_get")),
                    set: await failure(z.invoke("gateway_token_set", {token: "kept-nowhere"}))};""")
        check("Zonte" in str(r.get("greet")), f"without a home folder the program starts and answers ({r})")
        check(r.get("get") == "sign-in store not ready" and r.get("set") == "sign-in store not ready",
              f"without a home folder the sign-in store is not ready ({r})")
        close_and_wait(driver, s, program, "without a home folder the program exits 0 when its window closes")
        with open(program + ".err", errors="replace") as f:
            said = f.read()
        check("starting without app data: no home folder: HOME is not set and the user has none" in said,
              f"the program says it has no home folder ({said[-2000:]})")
        left = sorted(os.listdir(workdir))
        check(left == [], f"nothing is written into the working folder without a home folder ({left})")
    finally:
        subprocess.run(as_root + ["/usr/bin/rm", "-rf", workdir, runtime])


def known_uid(uid):
    """Whether the password database has an entry for `uid`."""
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-window-"))
