#!/usr/bin/env python3
"""An update install under way in the real program: the window goes on answering.

Run by CTest inside xvfb-run, with openbox and xdotool as in the quit test. The update comes from
an HTTPS feed on 127.0.0.1 made here (a certificate and a minisign key made for this run only),
and the test build's install step is held (see selftest_update.h): it says "started" and waits for
the test's "release". While it waits, the page's reports, Ctrl+Q and the close button must be
answered; the answers are waited for as conditions, each with a generous bound, and the install
is still held when they come. The main window shows the meeting prompt page, which ignores
"menu:quit", so only the back end decides. Last, an install done while a meeting runs: the test
then plays the main page's part of a quit through its dialog, and the program must end, not
restart.
"""
import base64
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Driver, arguments, check, check_exit, end_session, find_window, openbox,  # noqa: E402
                         program_env, run_window_test, wait_for_code, wait_page, wait_until, wrapper, xdotool)

VERSION = "99.0.0"
KEY_ID = b"zonte-up"


class Signer:
    """A minisign key made now (Ed25519, through the openssl tool): the public key as the
    configuration holds it, and signatures of packages as the feed offers them (prehashed, with
    the trusted comment naming the version)."""

    def __init__(self, folder):
        self.folder = folder
        self.key = os.path.join(folder, "minisign.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key], check=True,
                       capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
        self.public = der[-32:]

    def _sign(self, message):
        data = os.path.join(self.folder, "to-sign.bin")
        with open(data, "wb") as f:
            f.write(message)
        return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.key, "-in", data], check=True,
                              capture_output=True).stdout

    def public_key_config(self):
        block = "untrusted comment: minisign public key\n" + base64.b64encode(b"Ed" + KEY_ID + self.public).decode()
        return base64.b64encode((block + "\n").encode()).decode()

    def sign(self, data, trusted):
        signature = self._sign(hashlib.blake2b(data, digest_size=64).digest())
        global_signature = self._sign(signature + trusted.encode())
        text = ("untrusted comment: signature\n" + base64.b64encode(b"ED" + KEY_ID + signature).decode() +
                "\ntrusted comment: " + trusted + "\n" + base64.b64encode(global_signature).decode() + "\n")
        return base64.b64encode(text.encode()).decode()


class Feed:
    """The update feed and its package over HTTPS on 127.0.0.1."""

    def __init__(self, folder, signer):
        cert, key = os.path.join(folder, "feed.pem"), os.path.join(folder, "feed.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        self.ca_file = cert
        package = os.urandom(4096)
        trusted = f"timestamp:1\tfile:zonte.tar.gz\tversion:{VERSION}\ttarget:linux-x86_64"
        signature = signer.sign(package, trusted)
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/gw/app/update"):
                    body = json.dumps({"version": VERSION, "notes": None, "platforms": {"linux-x86_64": {
                        "url": feed.url("/pkg/zonte.tar.gz"),
                        "signature": signature}}}).encode()
                elif self.path == "/pkg/zonte.tar.gz":
                    body = package
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return f"https://127.0.0.1:{self.server.server_address[1]}{path}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


LISTEN = r"""
window.__heard = [];
for (const name of ["menu:quit"]) window.__ZONTE__.listen(name, (p) => window.__heard.push(name));
await window.__ZONTE__.invoke("set_busy", {modules: arguments[0]});
return true;
"""

APPLY = r"""
window.__applied = null;
window.__ZONTE__.invoke("apply_update", {baseUrl: arguments[0], token: ""})
  .then((v) => { window.__applied = {answer: v}; }, (e) => { window.__applied = {failed: String(e && e.message || e)}; });
return true;
"""


class Hold:
    """The held install step's folder: "started" once it waits, "release" from the test."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)

    def started(self, seconds=60):
        return wait_until(lambda: os.path.exists(os.path.join(self.folder, "started")), seconds)

    def release(self, text):
        tmp = os.path.join(self.folder, "release.tmp")
        with open(tmp, "w") as f:
            f.write(text)
        os.rename(tmp, os.path.join(self.folder, "release"))

    def held(self):
        return not os.path.exists(os.path.join(self.folder, "release"))


def keys(window, combo):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", combo)


def run_bounded(driver, session, script, *args, seconds=30):
    """The script's answer, or None when the program has not answered within `seconds` (a page
    call waits on the program's UI thread, which a held lock would stop) or its page went away
    (the driver then fails the script)."""
    wrapped = ("const done = arguments[arguments.length - 1];"
               "(async () => {" + script + "})().then(done, (e) => done({error: String(e && e.message || e)}));")
    try:
        return driver.request("POST", f"/session/{session}/execute/async", {"script": wrapped, "args": list(args)},
                              timeout=seconds)["value"]
    except (OSError, RuntimeError):
        return None


def heard(driver, session, count):
    return wait_until(lambda: run_bounded(driver, session, "return window.__heard || [];") or [], 30, 0.1,
                      done=lambda events: len(events) >= count)


def start_install(test, driver, feed, name, hold, busy):
    config = os.path.join(test.home, name + ".json")
    with open(config, "w") as f:
        json.dump({"caFile": feed.ca_file, "pubkey": test.signer.public_key_config(), "holdInstall": hold.folder}, f)
    program = wrapper(test.home, test.selftest, name, args=["--test-update", config])
    s = driver.session(program)
    wait_page(driver, s)
    driver.request("POST", f"/session/{s}/url", {"url": "zonte://localhost/detect.html"})
    wait_page(driver, s)
    driver.run(s, LISTEN, busy)
    driver.run(s, APPLY, feed.url())
    check(hold.started(), f"{name}: the update is downloaded, verified and its install has begun")
    return program, s


def main(test):
    a = arguments("--selftest", "--webdriver")
    test.selftest = a.selftest
    test.signer = Signer(test.home)
    env = program_env(test.home)
    test.enter_context(openbox(env))
    feed = test.keep(Feed(test.home, test.signer))
    driver = test.keep(Driver(a.webdriver, env))

    # 1. A meeting starts while the install runs: the report, Ctrl+Q and the close button are
    # answered while the install is held; the failed install then answers the page.
    hold = Hold(os.path.join(test.home, "hold-busy"))
    test.callback(lambda h=hold: h.held() and h.release("ended by the test"))
    program, s = start_install(test, driver, feed, "busy", hold, [])
    window = find_window("^Zonte$")
    check(window is not None, "the main window is on screen")
    reported = run_bounded(driver, s, "await window.__ZONTE__.invoke('set_busy', {modules: ['capture']});"
                                      "return {applied: window.__applied};")
    check(reported == {"applied": None} and hold.held(),
          f"set_busy is answered while the install is held, before apply_update ({reported})")
    keys(window, "ctrl+q")
    check(heard(driver, s, 1) == ["menu:quit"], "Ctrl+Q during the install is answered with menu:quit")
    keys(window, "alt+F4")
    check(heard(driver, s, 2) == ["menu:quit"] * 2, "the close button during the install is answered with menu:quit")
    check(hold.held(), "both answers came while the install was still held")
    check(find_window("^Zonte$") is not None and not os.path.exists(program + ".code"),
          "the window and the program stay")
    hold.release("disk full")
    applied = wait_until(lambda: run_bounded(driver, s, "return window.__applied;"), 30)
    check(applied == {"failed": "disk full"}, f"the failed install answers apply_update ({applied})")
    run_bounded(driver, s, "await window.__ZONTE__.invoke('set_busy', {modules: []}); return true;")
    keys(window, "ctrl+q")
    check_exit(program, "Ctrl+Q after the failed install exits 0", "after the failed install")
    end_session(driver, s)

    # 2. Nothing busy: Ctrl+Q during the install ends the program at once, without waiting for
    # the install, which gives up on the exit (nothing is replaced).
    hold = Hold(os.path.join(test.home, "hold-idle"))
    test.callback(lambda h=hold: h.held() and h.release("ended by the test"))
    program, s = start_install(test, driver, feed, "idle", hold, [])
    keys(find_window("^Zonte$"), "ctrl+q")
    code = wait_for_code(program, 30)
    check(code == 0 and hold.held(), f"Ctrl+Q during the install exits 0 while the install is held (got {code})")
    with open(program + ".err", errors="replace") as f:
        err = f.read()
    check("did not end in time" not in err, "the exit did not have to leave the install behind")
    end_session(driver, s)

    # 3. Installed while a meeting runs: apply_update answers (the page then says the update waits
    # for the meeting) and the restart waits. The user quits through the page's dialog: the page
    # says it is quitting, ends its meeting (nothing busy any more) and calls quit_app. The program
    # ends, rather than restarting into the new version when the meeting's end is reported.
    hold = Hold(os.path.join(test.home, "hold-installed"))
    test.callback(lambda h=hold: h.held() and h.release("ended by the test"))
    program, s = start_install(test, driver, feed, "installed", hold, [])
    run_bounded(driver, s, "window.__samePage = true;"
                           "await window.__ZONTE__.invoke('set_busy', {modules: ['capture']}); return true;")
    hold.release("")
    applied = wait_until(lambda: run_bounded(driver, s, "return window.__applied;"), 30)
    check(applied == {"answer": None}, f"an install done while a meeting runs answers apply_update ({applied})")
    check(not os.path.exists(program + ".code"), "the program waits for the meeting before it restarts")
    ended = run_bounded(driver, s, "window.__ZONTE__.emit('main:quitting');"
                                   "await window.__ZONTE__.invoke('set_busy', {modules: []});"
                                   "return {samePage: window.__samePage === true};")
    check(ended == {"samePage": True}, f"the meeting's end during a chosen quit restarts nothing ({ended})")
    # The program may end before the driver has the script's answer: the exit code tells.
    run_bounded(driver, s, "window.__ZONTE__.invoke('quit_app'); return true;")
    code = wait_for_code(program, 30)
    check(code == 0, f"quit_app after the meeting's end exits 0 instead of restarting (got {code})")
    end_session(driver, s)


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-update-", tools=("openssl",)))
