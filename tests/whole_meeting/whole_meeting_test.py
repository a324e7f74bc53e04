#!/usr/bin/env python3
"""A whole two-sided meeting through the real program, from sound to search and storage.

Run by CTest inside xvfb-run, with openbox as the window manager. A fresh HOME; a private
PulseAudio whose default sink is the far side of the call and whose default source hears a second
null sink, the near side; speech made at test time with espeak-ng is played into each. Stand-ins
on 127.0.0.1 under the real host names: the identity provider (oauth2-mock-server), Azurite for
blob storage, and the AI services the test build of the program hosts itself. Only the test build
knows about them (its test network); the program as released has no such switch.

Through WebKitWebDriver's element clicks and key strokes, and xdotool for the program's own keys
and maim's selection: the setup is imported in the Settings dialog, the user signs in with a
browser that follows the sign-in page to the program's loopback address, starts a two-sided
meeting, sees both sides' captions, takes a screenshot, writes a note and stops. Then the meeting
folder is checked on disk, the Meetings module finds the far side's words with a marked snippet,
Azurite holds every file with its MD5, and quitting ends every process with exit code 0.
A second run is killed (SIGKILL) in the middle of a meeting: the next start finds the folder whole
up to its last piece, the index and the storage sync take it in.
"""
import argparse
import base64
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "apps", "capture", "lib"))
from window_test import (Driver, Pulse, check, drag_selection, end_session, fault_lines, find_window,  # noqa: E402
                         free_port, program_env, run_window_test, stop_process, wait_for_code, wait_page, wait_until,
                         xdotool)

TENANT = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
CLIENT_ID = "11111111-2222-3333-4444-555555555555"
ACCOUNT = "zontetest"
USER = "ann@contoso.example"  # the signed-in user: blob names start with it
CONTAINER = "meetings"
BLOB_HOST = f"{ACCOUNT}.blob.core.windows.net"
LOGIN_HOST = "login.microsoftonline.com"
TITLE = "Lighthouse review"
# Sentences without a pause inside: a pause longer than 350 ms ends a piece of speech.
NEAR_SPEECH = "Good morning everyone the budget for the harbour is approved"
FAR_SPEECH = "We ship the lighthouse release on Friday"
# The second meeting, killed half-way.
KILLED_TITLE = "Pier walk"
NEAR_SPEECH_2 = "Let us look at the pier before lunch"
FAR_SPEECH_2 = "The pier inspection moves to Tuesday morning"
NOTE = "Ask about the lamp order"
# More of the far side than the side panel holds at its narrowest: each spoken point (a pause of a
# second between them ends each piece of speech) becomes one long caption.
PANEL_POINTS = 8
PANEL_LINES = [f"Point {n}: the harbour master reports that the northern quay needs new timber, the crane "
               f"schedule moves by a week and the ferry company asks for a second berth in the spring"
               for n in range(1, PANEL_POINTS + 1)]
SUMMARY = "The team approved the harbour budget and will ship the lighthouse release on Friday."
DESCRIPTION = "A screenshot of the meeting window with live captions."
ELEMENT = "element-6066-11e4-a52f-4a8d2be3e6f2"


# ------------------------------------------------------------------------------------------------
# The machine around the program.

class MeetingPulse(Pulse):
    """The private PulseAudio of Pulse: its null sink is the far side (the computer's sound); a
    second null sink is the near side, heard by the default source (the microphone)."""

    def __init__(self, folder):
        super().__init__(folder)
        for args in (["module-null-sink", "sink_name=zonte_near"],
                     ["module-remap-source", "master=zonte_near.monitor", "source_name=zonte_near_mic"]):
            subprocess.run(["pactl", "load-module", *args], env=self.env, check=True, capture_output=True)
        subprocess.run(["pactl", "set-default-source", "zonte_near_mic"], env=self.env, check=True)
        self.players = []

    def say(self, sink, text, name, ssml=False):
        """Speaks `text` (SSML when `ssml`) into `sink` (made by espeak-ng now); gives the player process."""
        wav = os.path.join(self.folder, name + ".wav")
        subprocess.run(["espeak-ng", *(["-m"] if ssml else []), "-s", "150", "-w", wav, text], check=True,
                       capture_output=True)
        p = subprocess.Popen(["paplay", f"--device={sink}", wav], env=self.env)
        self.players.append(p)
        return p

    def stop(self):
        for p in self.players:
            if p.poll() is None:
                p.kill()
                p.wait()
        super().stop()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder, hosts):
    """A test CA and one server certificate for `hosts` and 127.0.0.1, made now."""
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Zonte meeting test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    names = ",".join([f"DNS:{h}" for h in hosts] + ["IP:127.0.0.1"])
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=" + hosts[0], cwd=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)
    return {k: os.path.join(folder, v) for k, v in (("ca", "ca.pem"), ("cert", "server.pem"), ("key", "server.key"))}


class NodeService:
    """A node stand-in on 127.0.0.1 printing JSON lines; ends with the test (its input pipe
    closes) or by terminate."""

    def __init__(self, args, log, ready, env=None):
        self.log = open(log, "w")
        self.proc = subprocess.Popen(["node", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, env=env)
        self.lines = []
        self.lock = threading.Lock()
        self.port = None
        found = threading.Event()

        def read():
            for line in self.proc.stdout:
                with self.lock:
                    self.lines.append(line)
                if self.port is None:
                    self.port = ready(line)
                    if self.port is not None:
                        found.set()
            found.set()
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        # A node service starts in a second on an idle machine; a loaded one is given much longer.
        found.wait(120)
        if self.port is None:
            stop_process(self.proc, close_input=True)
            self.log.close()
            with open(log, errors="replace") as f:
                errors = f.read()
            raise RuntimeError(f"node {args[0]} did not come up: {''.join(self.lines)[-500:]}{errors[-500:]}")

    def send(self, message):
        """One JSON line to the stand-in's standard input."""
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def events(self, kind):
        out = []
        with self.lock:
            lines = list(self.lines)
        for line in lines:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == kind:
                out.append(event)
        return out

    def stop(self):
        stop_process(self.proc)
        self.log.close()


def json_port(line):
    try:
        event = json.loads(line)
    except ValueError:
        return None
    return event.get("port") if event.get("event") == "listening" else None


def start_idp(certs, folder, token_claims):
    claims = {"tid": TENANT, "preferred_username": USER, "name": "Ann Example", **token_claims}
    config = {"flavor": "microsoft", "tenant": TENANT, "key": certs["key"], "cert": certs["cert"],
              "modulePath": os.path.join(ROOT, "deps/node_modules/oauth2-mock-server/dist/index.mjs"),
              "claims": claims}
    return NodeService([os.path.join(ROOT, "apps/capture/login/testing/fake_idp.mjs"), json.dumps(config)],
                       os.path.join(folder, "idp.log"), json_port)


def start_ai_fakes(certs, folder):
    config = {"wsModule": os.path.join(ROOT, "apps/capture/web/node_modules/ws/wrapper.mjs"),
              "key": certs["key"], "cert": certs["cert"],
              "texts": {"en": [NEAR_SPEECH], "de": [FAR_SPEECH]},
              "summary": SUMMARY, "description": DESCRIPTION}
    return NodeService([os.path.join(HERE, "azure_ai_fakes.mjs"), json.dumps(config)],
                       os.path.join(folder, "ai-fakes.log"), json_port)


def start_azurite(certs, folder):
    key = base64.b64encode(os.urandom(32)).decode()
    env = {k: v for k, v in os.environ.items() if not k.startswith("AZURITE_")}
    env["AZURITE_ACCOUNTS"] = f"{ACCOUNT}:{key}"
    workspace = os.path.join(folder, "azurite")
    os.makedirs(workspace)
    # A port found free can be taken (by another test, or as the source port of some connection)
    # before the service binds it: the service then ends at once, and another port is tried.
    for attempt in range(5):
        port = free_port()
        args = [os.path.join(ROOT, "apps/capture/meeting_storage/testing/azurite_launch.cjs"),
                os.path.join(ROOT, "deps/node_modules/azurite/dist/src/blob/main.js"),
                "--blobHost", "127.0.0.1", "--blobPort", str(port), "--cert", certs["cert"], "--key", certs["key"],
                "--oauth", "basic", "--location", workspace, "--disableTelemetry", "--skipApiVersionCheck"]
        log = os.path.join(folder, f"azurite-{attempt}.log" if attempt else "azurite.log")
        try:
            return NodeService(args, log, lambda line, port=port: port if "successfully listens" in line else None,
                               env=env)
        except RuntimeError as e:
            if attempt == 4 or "EADDRINUSE" not in str(e):
                raise


def storage_jwt():
    """A storage token of the shape Azurite's OAuth check reads (it does not check signatures)."""
    def b64(data):
        return base64.urlsafe_b64encode(data.encode()).decode().rstrip("=")
    now = int(time.time())
    claims = {"aud": "https://storage.azure.com", "iss": f"https://sts.windows.net/{TENANT}/", "tid": TENANT,
              "oid": "5f0c7e1a-0000-4000-8000-000000000001", "nbf": now - 60, "iat": now - 60, "exp": now + 3600}
    return b64(json.dumps({"alg": "RS256", "typ": "JWT"})) + "." + b64(json.dumps(claims)) + "." + b64("unsigned")


def blob_request(certs, azurite_port, method, query):
    p = subprocess.run(["curl", "-sS", "--max-time", "20", "-X", method, "--cacert", certs["ca"],
                        "--connect-to", f"{BLOB_HOST}:443:127.0.0.1:{azurite_port}", "-H", "Content-Length: 0",
                        "-H", "Authorization: Bearer " + storage_jwt(), "-H", "x-ms-version: 2021-08-06",
                        "-w", "\n%{http_code}", f"https://{BLOB_HOST}/{CONTAINER}?{query}"],
                       capture_output=True, timeout=30)
    body, _, status = p.stdout.rpartition(b"\n")
    return int(status or 0), body


def blob_list(certs, azurite_port):
    """Every blob of the container as {name: base64 Content-MD5}."""
    status, body = blob_request(certs, azurite_port, "GET", "restype=container&comp=list")
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        root = None
    if status != 200 or root is None:
        return {"error": f"{status} {body[:300]!r}"}
    return {b.findtext("Name"): b.findtext("Properties/Content-MD5") for b in root.iter("Blob")}


def install_browser(home, certs, idp_port, log):
    """The user's browser: follows the sign-in page's redirects to the program's loopback
    address, as a browser does once the user has signed in. GIO opens it for https links."""
    script = os.path.join(home, "browser.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                f"echo \"$1\" >>\"{log}\"\n"
                f"exec curl -sS -L --max-time 30 --cacert \"{certs['ca']}\" "
                f"--connect-to {LOGIN_HOST}:443:127.0.0.1:{idp_port} -o /dev/null \"$1\" 2>>\"{log}\"\n")
    os.chmod(script, 0o755)
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "zonte-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=zonte-test-browser.desktop\n"
                "x-scheme-handler/http=zonte-test-browser.desktop\n")


def setup_files(folder):
    """The setup a company hands out: Azure AI, Microsoft sign-in and meeting storage."""
    ai = {"vendor": "azure",
          "azure": {"endpoint": "https://acme-ai.cognitiveservices.azure.com",
                    "scope": "https://cognitiveservices.azure.com/.default", "region": "swedencentral",
                    "deployments": {"chat": "gpt-chat"},
                    "voiceLive": {"endpoint": "wss://acme-ai.cognitiveservices.azure.com/voice-live/realtime"}},
          "signIn": {},
          "meetingStorage": {"vendor": "azure", "account": ACCOUNT, "container": CONTAINER, "audio": True}}
    clients = {"microsoft": {"tenantId": TENANT, "clientId": CLIENT_ID}}
    paths = []
    for name, body in (("ai.json", ai), ("oauth-clients.json", clients)):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            json.dump(body, f)
        paths.append(path)
    return paths


def our_processes(home, exclude):
    """Processes still running with our HOME, other than the stand-ins the test started."""
    mine = ("HOME=" + home).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) in exclude or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mine not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/comm") as f:
                found.append(f"{pid}:{f.read().strip()}")
        except OSError:
            pass
    return found


def processes_left(stage, seconds):
    """Our processes (see our_processes) still running after up to `seconds` of waiting for them to end."""
    return wait_until(lambda: our_processes(stage.home, stage.helper_pids()), seconds, 0.3, done=lambda left: not left)


def install_program(home, program, index):
    """The test build beside zonte-index, as the program is installed: it starts the index from
    its own folder. A hard link where the file system allows, else a copy."""
    folder = os.path.join(home, "work", "bin")
    os.makedirs(folder, exist_ok=True)
    out = []
    for source in (program, index):
        target = os.path.join(folder, os.path.basename(source))
        out.append(target)
        if os.path.exists(target):
            continue
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    return out[0]


def launcher(folder, program, name, extra):
    """Starts the program for WebKitWebDriver with the test build's options; records its pid,
    exit code and standard error (window_test's wrapper, plus the pid for SIGKILL)."""
    path = os.path.join(folder, name)
    quoted = " ".join(f"\"{a}\"" for a in extra)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"\"{program}\" {quoted} \"$@\" 2>\"{path}.err\" &\n"
                f"echo $! >\"{path}.pid\"\n"
                "wait $!\n"
                f"echo $? >\"{path}.code.tmp\" && mv \"{path}.code.tmp\" \"{path}.code\"\n")
    os.chmod(path, 0o755)
    return path


# ------------------------------------------------------------------------------------------------
# The page, through WebDriver's own input (real pointer and key events in WebKitGTK).

class Page:
    def __init__(self, driver, session):
        self.d, self.s = driver, session
        # Waits run in the page and may take longer than WebDriver's 30 s script default.
        driver.request("POST", f"/session/{session}/timeouts", {"script": 120000})

    def js(self, script, *args):
        return self.d.run(self.s, script, *args)

    def find(self, selector, using="css selector", timeout=20):
        deadline = time.time() + timeout
        while True:
            try:
                r = self.d.request("POST", f"/session/{self.s}/element", {"using": using, "value": selector})
                return r["value"].get(ELEMENT) or next(iter(r["value"].values()))
            except RuntimeError:
                if time.time() > deadline:
                    return None
                time.sleep(0.2)

    def act(self, selector, using, action, body, timeout=20):
        """Finds the element and sends it `action`; a page that re-rendered it meanwhile (a stale
        reference) is asked again. Failures are check failures, not exceptions."""
        for _ in range(5):
            element = self.find(selector, using, timeout)
            if element is None:
                check(False, f"{selector} is on the page")
                return False
            try:
                self.d.request("POST", f"/session/{self.s}/element/{element}/{action}", body)
                return True
            except RuntimeError as e:
                error = str(e)
                if "stale element" not in error:
                    break
                time.sleep(0.2)
        check(False, f"{selector} takes {action} ({error})")
        return False

    def click(self, selector, using="css selector", timeout=20):
        return self.act(selector, using, "click", {}, timeout)

    def button(self, text, timeout=20):
        return self.click(f"//button[normalize-space()='{text}']", "xpath", timeout)

    def type(self, selector, text, using="css selector"):
        return self.act(selector, using, "value", {"text": text})

    def until(self, condition, seconds=30, *args):
        """Waits until the page expression `condition` is truthy; gives its last value."""
        return self.js("const end = Date.now() + arguments[0] * 1000; let v;"
                       "while (!(v = (() => { return " + condition + "; })()) && Date.now() < end)"
                       "  await new Promise(r => setTimeout(r, 100));"
                       "return v ?? null;", seconds, *args)


CAPTIONS = r"""
return Array.from(document.querySelectorAll('[data-testid="captions"] .caption')).map(
  (p) => [p.getAttribute("data-kind"), (p.querySelector(".caption-tag") || {}).textContent, (p.querySelector(".caption-text") || {}).textContent]);
"""


def quit_with_ctrl_q(page, window, program, what, faults):
    """Ctrl+Q as the user presses it. A page that still has work running asks first (the quit
    dialog): its text is printed and "End and quit" pressed, as a user would. Then the program's
    standard error is checked for fault lines (`faults` says what is checked) and the driver's
    session ended."""
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+q")
    code = wait_for_code(program, 15)
    if code is None:
        try:
            asked = page.js("return (document.querySelector('[data-testid=\"quit-text\"]') || {}).textContent || null;")
        except (RuntimeError, OSError):
            asked = None
        print(f"{what}: after Ctrl+Q the page asks: {asked!r}", flush=True)
        if asked:
            # The window goes away under the click, so WebDriver may answer it with an error;
            # the exit code below is what counts.
            element = page.find("//button[normalize-space()='End and quit']", "xpath", 5)
            try:
                page.d.request("POST", f"/session/{page.s}/element/{element}/click", {}, timeout=20)
            except (RuntimeError, OSError):
                pass
        else:
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "--clearmodifiers", "ctrl+q")
        code = wait_for_code(program, 30)
    check(code == 0, f"{what}: Ctrl+Q quits with exit code 0 (got {code})")
    lines = fault_lines(program)
    check(not lines, f"{faults} ({lines[:5]})")
    page.d.request("DELETE", f"/session/{page.s}")


def meeting_folders(home):
    return sorted(glob.glob(os.path.join(home, "Documents", "Zonte", "events", "*")))


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def decodes(path):
    """ffmpeg decodes the whole file without an error line; gives (ok, seconds)."""
    p = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                       timeout=60)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                           capture_output=True, text=True, timeout=60)
    try:
        seconds = float(probe.stdout.strip())
    except ValueError:
        seconds = 0.0
    return p.returncode == 0 and p.stderr.strip() == "", seconds


def md5_b64(path):
    with open(path, "rb") as f:
        return base64.b64encode(hashlib.md5(f.read()).digest()).decode()


def check_storage(certs, azurite_port, folder, what, seconds=60):
    """Azurite holds every file of the folder with the MD5 of its bytes on disk."""
    name = os.path.basename(folder)
    deadline = time.time() + seconds
    while True:
        blobs = blob_list(certs, azurite_port)
        local = {f"{USER}/{name}/{f}": md5_b64(os.path.join(folder, f)) for f in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, f)) and f != "storage-sync.json"}
        stored = {k: v for k, v in blobs.items() if k.startswith(f"{USER}/{name}/") and not k.endswith("storage-sync.json")}
        if stored == local or time.time() > deadline:
            break
        time.sleep(1)
    missing = sorted(set(local) - set(stored))
    differ = sorted(k for k in local if k in stored and stored[k] != local[k])
    check(local and not missing and not differ,
          f"{what}: Azurite holds every file with its MD5 ({len(stored)} of {len(local)}; missing {missing}, "
          f"differ {differ}; in the container: {sorted(blobs)[:6]})")


# ------------------------------------------------------------------------------------------------
# The stand-ins and the test build's network.

class Stage:
    """Everything around the program for one test: sound, window manager, stand-ins, browser."""

    def __init__(self, home):
        self.home = home
        self.started = []
        self.more_pids = set()
        self.wm = None
        try:
            self._start(home)
        except BaseException:
            # A stand-in that failed to start must not leave the ones before it running.
            self.stop()
            raise

    def _start(self, home):
        work = os.path.join(home, "work")
        os.makedirs(work)
        self.work = work
        self.certs = make_certificates(os.path.join(work, "certs"),
                                       [LOGIN_HOST, BLOB_HOST, "acme-ai.cognitiveservices.azure.com"])
        self.pulse = MeetingPulse(os.path.join(work, "pulse"))
        self.started.append(self.pulse)
        self.env = program_env(home, base=self.pulse.env)
        self.env.pop("PULSE_STATE_PATH", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        now = int(time.time())
        self.idp = start_idp(self.certs, work, {"aud": "https://storage.azure.com", "nbf": now - 300,
                                                "iss": f"https://sts.windows.net/{TENANT}/"})
        self.started.append(self.idp)
        self.azurite = start_azurite(self.certs, work)
        self.started.append(self.azurite)
        # The company's container exists before anyone syncs to it.
        created = blob_request(self.certs, self.azurite.port, "PUT", "restype=container")
        if created[0] != 201:
            raise RuntimeError(f"Azurite did not make the container: {created}")
        self.fakes = start_ai_fakes(self.certs, work)
        self.started.append(self.fakes)
        self.browser_log = os.path.join(work, "browser.log")
        install_browser(home, self.certs, self.idp.port, self.browser_log)
        self.network = os.path.join(work, "test-network.json")
        with open(self.network, "w") as f:
            # The test build's network: our authority trusted, the real host names sent to the
            # stand-ins. No AI token: the AI calls use the sign-in's own tokens.
            json.dump({"caFile": self.certs["ca"],
                       "connectTo": {f"{LOGIN_HOST}:443": self.idp.port, f"{BLOB_HOST}:443": self.azurite.port,
                                     "acme-ai.cognitiveservices.azure.com:443": self.fakes.port}}, f)

    def helper_pids(self):
        pids = {self.wm.pid, self.pulse.proc.pid, *self.more_pids}
        pids.update(p.pid for p in self.pulse.players)
        pids.update(s.proc.pid for s in (self.idp, self.azurite, self.fakes))
        return pids

    def events(self, kind):
        return self.fakes.events(kind)

    def stop(self):
        for s in reversed(self.started):
            s.stop()
        stop_process(self.wm)


# ------------------------------------------------------------------------------------------------
# The user's steps.

def import_setup_and_sign_in(page, stage, main_window):
    xdotool("windowactivate", "--sync", main_window)
    xdotool("key", "--clearmodifiers", "ctrl+comma")
    check(page.until("document.querySelector('[role=\"dialog\"]')", 15) is not None, "Ctrl+, opens Settings")
    # WebDriver hands the files to the hidden file input as a user's pick in the file chooser would.
    page.type('[data-testid="setup-files"]', "\n".join(setup_files(stage.work)))
    check(page.until("document.querySelector('[data-testid=\"setup-confirm\"]')", 15) is not None,
          "the picked setup files are checked and shown for confirmation")
    page.button("Continue")
    signed = page.button("Sign in with Microsoft", timeout=20)
    check(signed, "after the import Settings offers the Microsoft sign-in")
    status = page.until("(document.querySelector('[role=\"dialog\"]') || {}).textContent.includes('Signed in as')"
                        " && document.querySelector('[role=\"dialog\"]').textContent", 40)
    check(status and "Ann Example" in status, f"the browser's sign-in ends signed in as the provider's user "
          f"({(status or '')[:200]!r}; browser saw {read(stage.browser_log)!r})")
    check(len(stage.idp.events("token")) >= 1, "the code was exchanged at the identity provider's token endpoint")
    page.button("Done")
    check(page.until("!document.querySelector('[role=\"dialog\"]')", 10) is True, "Done closes Settings")


def start_meeting(page, title):
    page.click('nav a[data-module="capture"]')
    page.until("document.querySelector('[data-testid=\"header-start\"]') && "
               "!document.querySelector('[data-testid=\"header-start\"]').disabled", 20)
    page.type('input[aria-label="Meeting title"]', title)
    page.click('[data-testid="header-start"]')
    page.button("Online call")
    page.click("//div[@aria-label='You speak']//button[normalize-space()='EN']", "xpath")
    page.click("//div[@aria-label='They speak']//button[normalize-space()='DE']", "xpath")
    page.click('[data-testid="popover-start"]')
    up = page.until("document.querySelectorAll('[data-testid=\"leg-dot\"][data-state=\"ok\"]').length === 2 && "
                    "document.querySelector('[data-testid=\"session-strip\"]') !== null && "
                    "document.querySelector('[data-testid=\"captions\"]') !== null", 30)
    strip = page.js("return (document.querySelector('[data-testid=live-strip]') || {}).textContent || null;")
    check(up is True, f"Start runs a two-sided meeting with both sides connected ({strip})")


def captions_of(page):
    return page.js(CAPTIONS) or []


def source_lines(page):
    return [c for c in captions_of(page) if c[0] == "source"]


def speak_and_see(page, stage, sink, text, tag, what):
    before = len(source_lines(page))
    stage.pulse.say(sink, text, what.replace(" ", "-")).wait(30)
    lines = wait_until(lambda: source_lines(page)[before:], 25, 0.2, done=lambda new: any(c[2] == text for c in new))
    check(any(c[1] == tag and c[2] == text for c in lines), f"{what}: its final caption shows under {tag} ({lines})")


def take_screenshot(page):
    # WebDriver's click answers after the page's next rendering update, and the window is out of
    # the way until the selection is made: the click runs beside the drag.
    clicker = threading.Thread(target=page.button, args=("Screenshot",), daemon=True)
    clicker.start()
    dragged = drag_selection((300, 200), (260, 160))
    check(dragged is not None, f"maim's selection shows the drag before the release ({dragged})")
    shot = page.until("document.querySelectorAll('[data-testid=\"image-row\"]').length > 0", 20)
    clicker.join(60)
    check(shot is True, "a dragged maim selection becomes an image of the meeting")
    described = page.until("Array.from(document.querySelectorAll('[data-testid=\"image-row\"]'))"
                           ".map(e => e.textContent).join(' | ')", 20)
    return described


def write_note(page):
    page.type('textarea[aria-label="Notes"]', NOTE)
    page.until("(document.querySelector('[data-testid=\"notes-status\"]') || {}).textContent.includes('saved')", 5)


def docked_panel(page, driver, session, last_line):
    """The side panel window, docked while the meeting runs, shows the meeting."""
    handles = driver.request("GET", f"/session/{session}/window/handles")["value"]
    main = driver.request("GET", f"/session/{session}/window")["value"]
    seen = None
    for handle in handles:
        if handle == main:
            continue
        driver.request("POST", f"/session/{session}/window", {"handle": handle})
        # The panel's snapshot follows the main page within 5 s.
        page.until("Array.from(document.querySelectorAll('[data-testid=\"panel-line\"]'))"
                   f".some(e => e.textContent.includes({json.dumps(last_line)}))", 10)
        seen = page.until("document.querySelector('[data-testid=\"panel-page\"]') && "
                          "({phase: (document.querySelector('[data-testid=\"panel-phase\"]') || {}).textContent, "
                          "  name: (document.querySelector('[data-testid=\"panel-name\"]') || {}).textContent, "
                          "  lines: Array.from(document.querySelectorAll('[data-testid=\"panel-line\"]')).map(e => e.textContent)})",
                          10)
        if seen:
            break
    driver.request("POST", f"/session/{session}/window", {"handle": main})
    return seen, docked_geometry()


PANEL_DRAWN = r"""
const box = (e) => e && e.getBoundingClientRect();
const list = document.querySelector('[role="tabpanel"] .panel-lines');
const lines = Array.from(document.querySelectorAll('[data-testid="panel-line"]'));
const tabs = box(document.querySelector('[data-testid="panel-tabs"]'));
const doc = document.documentElement;
return list && tabs && {
  width: innerWidth, height: innerHeight, tabsBottom: tabs.bottom, listBottom: box(list).bottom, tabsTop: tabs.top,
  lines: lines.length, last: lines.length ? lines[lines.length - 1].textContent : null,
  lastBottom: lines.length ? box(lines[lines.length - 1]).bottom : null,
  scrollHeight: list.scrollHeight, clientHeight: list.clientHeight, scrollTop: list.scrollTop,
  overflowX: doc.scrollWidth - doc.clientWidth, overflowY: doc.scrollHeight - doc.clientHeight,
  outside: Array.from(document.querySelectorAll("main *")).filter((e) => box(e).right > innerWidth + 0.5).length,
  stopRight: (box(document.querySelector('[data-testid="panel-stop"]')) || {}).right ?? null,
};
"""


def window_height(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    return int(dict(line.split("=", 1) for line in out.splitlines() if "=" in line)["HEIGHT"])


def panel_window(main_window):
    """The side panel's X window: the program's other visible window."""
    ids = xdotool("search", "--onlyvisible", "--name", "^Zonte$").split()
    return next((w for w in ids if w != main_window), None)


def panel_handle(driver, session):
    main = driver.request("GET", f"/session/{session}/window")["value"]
    handles = driver.request("GET", f"/session/{session}/window/handles")["value"]
    for handle in handles:
        if handle == main:
            continue
        driver.request("POST", f"/session/{session}/window", {"handle": handle})
        title = driver.run(session, "return document.title;")
        driver.request("POST", f"/session/{session}/window", {"handle": main})
        if title == "Zonte — meeting":
            return main, handle
    return main, None


def panel_filled(page, driver, session, stage, main_window, shots):
    """More captions than the docked panel holds, at its narrowest and widest width (the user drags
    its edge; docking keeps the width within 240..640): the newest line is scrolled into view above
    the tab bar, which ends at the window's bottom, and nothing is wider than the panel."""
    window = panel_window(main_window)
    main, handle = panel_handle(driver, session)
    check(window is not None and handle is not None, f"the side panel's window and page are found ({window}, {handle})")
    if window is None or handle is None:
        return
    height = window_height(window)
    # The narrowest panel, before the lines come, so each one is scrolled to as it arrives.
    xdotool("windowsize", window, "100", str(height))
    driver.request("POST", f"/session/{session}/window", {"handle": handle})
    width = page.until("innerWidth === 240 && innerWidth", 20)
    check(width == 240, f"a panel dragged narrower docks at 240 px ({width})")

    driver.request("POST", f"/session/{session}/window", {"handle": main})
    stage.fakes.send({"texts": {"en": [NEAR_SPEECH], "de": PANEL_LINES}})
    points = '<break time="1000ms"/>'.join(f"point {n}" for n in range(1, PANEL_POINTS + 1))
    stage.pulse.say("zonte_test", f"<speak>{points}</speak>", "panel-points", ssml=True).wait(60)
    driver.request("POST", f"/session/{session}/window", {"handle": handle})
    # The list scrolls once the line is drawn, in the page's next frame.
    newest_in_view = ("(() => { const d = (() => { " + PANEL_DRAWN + " })();"
                      " return d && d.last?.endsWith(" + json.dumps(PANEL_LINES[-1]) + ") &&"
                      " d.scrollTop + d.clientHeight >= d.scrollHeight - 1; })()")
    page.until(newest_in_view, 40)
    shots_written = []
    for wanted in (240, 640):
        if wanted == 640:
            xdotool("windowsize", window, "900", str(height))
            width = page.until("innerWidth === 640 && innerWidth", 20)
            check(width == 640, f"a panel dragged wider docks at 640 px ({width})")
            page.until(newest_in_view, 10)
        drawn = page.js(PANEL_DRAWN) or {}
        print(f"panel at {wanted} px:", {k: v for k, v in drawn.items() if k != "last"}, flush=True)
        at_end = drawn.get("scrollTop", -1) + drawn.get("clientHeight", 0) >= drawn.get("scrollHeight", 1) - 1
        check(drawn.get("last", "") and drawn["last"].endswith(PANEL_LINES[-1]) and
              (wanted != 240 or drawn.get("scrollHeight", 0) > drawn.get("clientHeight", 0)),
              f"{wanted} px: the panel has the newest caption ({drawn.get('lines')} lines, more than fit at 240 px)")
        check(at_end and drawn.get("lastBottom", 1e9) <= drawn.get("listBottom", 0) + 0.5,
              f"{wanted} px: the caption list is scrolled to its end, the newest line in view")
        check(abs(drawn.get("tabsBottom", 0) - drawn.get("height", -9)) < 1 and
              drawn.get("height") == window_height(window) and drawn.get("listBottom", 1e9) <= drawn.get("tabsTop", 0) + 0.5,
              f"{wanted} px: the tab bar ends at the panel window's bottom, below the list")
        check(drawn.get("overflowX") == 0 and drawn.get("overflowY") == 0 and drawn.get("outside") == 0 and
              (drawn.get("stopRight") or 1e9) <= wanted,
              f"{wanted} px: nothing is wider than the panel and the page itself does not scroll")
        if shots:
            path = os.path.join(shots, f"panel-{wanted}.png")
            data = driver.request("GET", f"/session/{session}/screenshot")["value"]
            with open(path, "wb") as f:
                f.write(base64.b64decode(data))
            shots_written.append(path)
    # Back to the panel's first width for the rest of the meeting.
    xdotool("windowsize", window, "320", str(height))
    page.until("innerWidth === 320", 20)
    driver.request("POST", f"/session/{session}/window", {"handle": main})
    if shots_written:
        print("panel screenshots:", shots_written, flush=True)


def docked_geometry():
    """The geometry of a narrow visible program window against the screen's right edge."""
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
    for window in xdotool("search", "--onlyvisible", "--name", "^Zonte$").split():
        out = xdotool("getwindowgeometry", "--shell", window)
        g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        x, width = int(g.get("X", 0)), int(g.get("WIDTH", 0))
        if 0 < width <= 480 and x + width >= screen[0] - 40:
            return {"x": x, "width": width, "height": int(g.get("HEIGHT", 0)), "screen": screen}
    return None


def stop_meeting(page):
    page.click("//div[@data-testid='session-strip']//button", "xpath")
    recap = page.until("document.querySelector('[data-testid=\"recap-files\"]') && "
                       "document.querySelector('[data-testid=\"recap-files\"]').textContent", 40)
    check(bool(recap), f"Stop ends the meeting with the saved dialog ({recap!r})")
    page.button("Close")
    return recap


def search_meetings(page, word):
    page.click('nav a[data-module="meetings"]')
    page.until("document.querySelector('[data-testid=\"meetings-view\"]')", 15)
    page.type('input[type="search"]', word)
    return page.until("document.querySelector('[data-testid=\"hit\"] mark') && "
                      "({hits: Array.from(document.querySelectorAll('[data-testid=\"hit\"] .row-title')).map(e => e.textContent),"
                      "  marks: Array.from(document.querySelectorAll('[data-testid=\"passage\"] mark')).map(e => e.textContent),"
                      "  snippets: Array.from(document.querySelectorAll('[data-testid=\"passage\"]')).map(e => e.textContent)})",
                      40)


def check_folder(folder):
    """The finished meeting's folder on disk."""
    files = sorted(os.listdir(folder))
    print("folder:", os.path.basename(folder), files, flush=True)
    transcript = read(os.path.join(folder, "transcript.txt")) or ""
    lines = [l for l in transcript.splitlines() if re.match(r"^\[\d\d:\d\d:\d\d\] (YOU|THEM): ", l)]
    near = [i for i, l in enumerate(lines) if l.endswith("YOU: " + NEAR_SPEECH)]
    far = [i for i, l in enumerate(lines) if l.endswith("THEM: " + FAR_SPEECH)]
    check(near and far and near[0] < far[0],
          f"transcript.txt holds both sides' lines in the order spoken ({lines})")
    meta = json.loads(read(os.path.join(folder, "meeting.json")) or "{}")
    check(meta.get("name") == TITLE and meta.get("endedAt") and meta.get("durationSeconds", 0) > 0 and meta.get("dual") is True,
          f"meeting.json is final: title, end, duration, two-sided ({meta})")
    summaries = [f for f in files if re.fullmatch(r"summary_[a-z]+\.txt", f)]
    check(len(summaries) == 1 and read(os.path.join(folder, summaries[0])) == SUMMARY + "\n",
          f"the summary from the chat service is saved ({summaries})")
    notes = read(os.path.join(folder, "notes.txt")) or ""
    check(NOTE in notes, f"notes.txt holds the note ({notes!r})")
    images = [f for f in files if re.fullmatch(r"photo_\d\d\.png", f)]
    visual = read(os.path.join(folder, "visual.txt")) or ""
    check(images == ["photo_01.png"], f"the screenshot is saved as photo_01.png ({images})")
    png = read(os.path.join(folder, "photo_01.png"), "rb") or b""
    check(png[:8] == b"\x89PNG\r\n\x1a\n", "photo_01.png is a PNG")
    check(re.search(r"^\[\d\d:\d\d:\d\d\] photo_01\.png: " + re.escape(DESCRIPTION) + "$", visual, re.M) is not None,
          f"visual.txt holds the screenshot's line with its description ({visual!r})")
    for side in ("you", "them"):
        ok, seconds = decodes(os.path.join(folder, f"audio_{side}.mp3"))
        check(ok and seconds > 3, f"audio_{side}.mp3 decodes without an error ({seconds:.1f} s)")


def check_trace(home, folder):
    name = os.path.basename(folder)
    traces = glob.glob(os.path.join(home, "Documents", "Zonte", "logs", name + "*"))
    lines = []
    for path in traces:
        for line in (read(path) or "").splitlines():
            try:
                lines.append(json.loads(line))
            except ValueError:
                lines.append({"bad": line})
    types = [l.get("type") for l in lines]
    # The trace stays open after Stop for late lines (summary, sync); it closes at the next Start.
    check(len(traces) == 1 and all("bad" not in l for l in lines) and types[:1] == ["session_start"] and
          {"audio_ctx", "session"} <= set(types),
          f"the meeting's trace holds whole JSON lines from its start ({traces}, {types})")


def start_program(a, stage, driver, name):
    """The installed test build started through WebDriver by the launcher `name`; gives the
    launcher's path (its recorded pid, exit code and standard error), the session and its Page
    once the page has loaded."""
    installed = install_program(stage.home, a.program, a.index)
    program = launcher(stage.home, installed, name, ["--test-network", stage.network])
    s = driver.session(program)
    page = Page(driver, s)
    wait_page(driver, s)
    return program, s, page


def run_meeting(a, stage, driver, shots):
    home = stage.home
    program, s, page = start_program(a, stage, driver, "program")
    main_window = find_window("^Zonte$")
    check(main_window is not None, "the main window is on screen")

    import_setup_and_sign_in(page, stage, main_window)
    start_meeting(page, TITLE)
    # The sides take turns, as in a call: the near side first, then the far side.
    speak_and_see(page, stage, "zonte_near", NEAR_SPEECH, "YOU", "the near side's speech")
    speak_and_see(page, stage, "zonte_test", FAR_SPEECH, "THEM", "the far side's speech")
    seen, geometry = docked_panel(page, driver, s, FAR_SPEECH)
    check(seen and seen.get("name") == TITLE and any(FAR_SPEECH in l for l in seen.get("lines", [])),
          f"the side panel shows the running meeting and its captions ({seen})")
    check(geometry is not None, f"the side panel is docked at the screen's right edge ({geometry})")
    panel_filled(page, driver, s, stage, main_window, shots)
    described = take_screenshot(page)
    write_note(page)
    page.until(f"(document.querySelector('[data-testid=\"image-row\"]') || {{}}).textContent.includes({json.dumps(DESCRIPTION)})", 20)
    stop_meeting(page)

    folders = meeting_folders(home)
    check(len(folders) == 1, f"one meeting folder under Documents/Zonte/events ({folders})")
    if folders:
        folder = folders[0]
        # The summary and the last sync come after the dialog: wait for the summary file.
        wait_until(lambda: glob.glob(os.path.join(folder, "summary_*.txt")), 30, 0.3)
        check_folder(folder)
        check_trace(home, folder)
        check([e["kind"] for e in stage.fakes.events("chat")].count("summary") == 1,
              f"one summary request reached the chat service ({stage.fakes.events('chat')})")
        hit = search_meetings(page, "lighthouse")
        print("search:", hit, flush=True)
        check(hit and hit["hits"] == [TITLE] and any(m.lower() == "lighthouse" for m in hit["marks"])
              and any(t.startswith("Transcript") and FAR_SPEECH in t for t in hit["snippets"]),
              f"the Meetings module finds the far side's word with a marked snippet ({hit})")
        check_storage(stage.certs, stage.azurite.port, folder, "the finished meeting")

    quit_with_ctrl_q(page, main_window, program, "the first run", "no fault line on the program's standard error")
    left = processes_left(stage, 10)
    check(left == [], f"no process of the program is left ({left})")


def killed_meeting(a, stage, driver):
    """A meeting killed half-way (SIGKILL): the next start finds it whole up to its last piece,
    indexed and synced."""
    home = stage.home
    program, s, page = start_program(a, stage, driver, "killed")
    before = set(meeting_folders(home))
    stage.fakes.send({"texts": {"en": [NEAR_SPEECH_2], "de": [FAR_SPEECH_2]}})
    start_meeting(page, KILLED_TITLE)
    started = time.time()
    speak_and_see(page, stage, "zonte_near", NEAR_SPEECH_2, "YOU", "killed run: the near side's speech")
    speak_and_see(page, stage, "zonte_test", FAR_SPEECH_2, "THEM", "killed run: the far side's speech")
    # Both lines on disk (a caption reaches the file a moment after the screen), past two 5 s
    # pieces of sound; then the program dies as in a power cut: no page unload.
    folders = sorted(set(meeting_folders(home)) - before)
    on_disk = ""
    if folders:
        transcript = os.path.join(folders[0], "transcript.txt")
        on_disk = wait_until(lambda: read(transcript) or "", 15, 0.2, done=lambda text: "THEM: " + FAR_SPEECH_2 in text)
    check("YOU: " + NEAR_SPEECH_2 in on_disk and "THEM: " + FAR_SPEECH_2 in on_disk,
          f"killed run: both final lines reach transcript.txt while the meeting runs ({on_disk!r})")
    time.sleep(max(0.0, 11.5 - (time.time() - started)))
    # A loaded machine can run the sound graph behind the clock, so a side's first piece can reach
    # its file later than 11.5 s in: the kill waits until both files hold one (no loss is asked of
    # sound that was never written).
    if folders:
        recorded = wait_until(lambda: [decodes(os.path.join(folders[0], f"audio_{side}.mp3"))[1]
                                       for side in ("you", "them")], 60, 0.5, done=lambda s: min(s) >= 4.5)
        print("sound on disk before the kill (s):", recorded, flush=True)
    on_disk = (read(os.path.join(folders[0], "transcript.txt")) or "") if folders else ""
    pid = int(read(program + ".pid").strip())
    os.kill(pid, signal.SIGKILL)
    code = wait_for_code(program, 10)
    check(code == 128 + signal.SIGKILL, f"the program is killed (exit {code})")
    end_session(driver, s, timeout=10)
    left = processes_left(stage, 15)
    check(left == [], f"the program's WebKit processes and zonte-index end with it ({left})")

    folders = sorted(set(meeting_folders(home)) - before)
    check(len(folders) == 1, f"the killed meeting has its folder ({folders})")
    if not folders:
        return
    folder = folders[0]
    kept = {f: os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)}
    print("killed folder:", os.path.basename(folder), kept, flush=True)

    # The next start.
    program, s, page = start_program(a, stage, driver, "after")
    main_window = find_window("^Zonte$")
    transcript = read(os.path.join(folder, "transcript.txt")) or ""
    check(transcript.endswith("\n") and transcript.startswith(on_disk) and "THEM: " + FAR_SPEECH_2 in transcript,
          f"transcript.txt holds every line it had before the kill, whole ({transcript!r})")
    try:
        meta = json.loads(read(os.path.join(folder, "meeting.json")) or "")
    except ValueError as e:
        meta = {"error": str(e)}
    check(meta.get("name") == KILLED_TITLE, f"meeting.json reads whole ({meta})")
    for side in ("you", "them"):
        path = os.path.join(folder, f"audio_{side}.mp3")
        ok, seconds = decodes(path)
        size = os.path.getsize(path) if os.path.exists(path) else 0
        check(ok and seconds >= 4.5 and size % 144 == 0,
              f"audio_{side}.mp3 holds whole frames up to its last 5 s piece and decodes ({seconds:.1f} s, {size} bytes)")
    hit = search_meetings(page, "pier")
    print("search after the kill:", hit, flush=True)
    check(hit and hit["hits"] == [KILLED_TITLE] and any(m.lower() == "pier" for m in hit["marks"]),
          f"the index takes in the killed meeting: a search finds it ({hit})")
    # The start's sweep sends the unfinished folder.
    check_storage(stage.certs, stage.azurite.port, folder, "the killed meeting after the next start")
    quit_with_ctrl_q(page, main_window, program, "the start after the kill",
                     "no fault line on standard error after the kill")


def main(test):
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, help="the test build of zonte_capture")
    ap.add_argument("--index", required=True, help="zonte-index")
    ap.add_argument("--webdriver", required=True)
    ap.add_argument("--shots", default=None, help="folder for the side panel's screenshots")
    a = ap.parse_args()
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    stage = test.keep(Stage(test.home))
    driver = test.keep(Driver(a.webdriver, stage.env))
    stage.more_pids.add(driver.proc.pid)
    run_meeting(a, stage, driver, a.shots)
    killed_meeting(a, stage, driver)


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-meeting-", tools=(
        "pulseaudio", "pactl", "paplay", "espeak-ng", "maim", "openbox", "xdotool", "ffmpeg", "ffprobe", "node",
        "openssl", "curl")))
