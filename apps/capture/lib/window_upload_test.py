#!/usr/bin/env python3
"""A file's bytes through the real zonte_capture's web-request plug-in.

Run by CTest inside xvfb-run. The main page sends every byte value (NUL, 0xFF and line breaks
included) as the body of a PUT to a loopback server, the request's description in the raw call's
header as the page's platform layer sends it; the server must get exactly those bytes with the
page's type, and the page must read the answer. Then the same without a type: no type at all.
"""
import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Driver, arguments, check, check_no_faults, end_session, program_env,  # noqa: E402
                         run_window_test, wait_page, wrapper)


class RecordingServer:
    """Answers every PUT with 200 "stored" and keeps what arrived."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_PUT(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                outer.requests.append({"path": self.path, "type": self.headers.get("Content-Type"),
                                       "auth": self.headers.get("Authorization"), "body": body})
                self.send_response(200)
                self.send_header("Content-Length", "6")
                self.end_headers()
                self.wfile.write(b"stored")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


PUT_BYTES = r"""
const [url, type] = arguments;
const z = window.__ZONTE__;
const body = new Uint8Array(3 * 256);
for (let i = 0; i < body.length; i++) body[i] = i % 256;
const request = {method: "PUT", url, headers: type ? [["Content-Type", type]] : []};
const head = await z.invokeRaw("plugin:http|fetch", body, {request: encodeURIComponent(JSON.stringify(request))});
const answer = new TextDecoder().decode(await z.invoke("plugin:http|fetch_read_body", {rid: head.rid}));
return {status: head.status, answer};
"""


def main(test):
    a = arguments("--program", "--webdriver")

    home = test.home
    env = program_env(home)
    server = test.keep(RecordingServer())
    driver = test.keep(Driver(a.webdriver, env))
    program = wrapper(home, a.program, "program")
    s = driver.session(program)
    wait_page(driver, s)
    expected = bytes(i % 256 for i in range(3 * 256))
    for type_ in ["audio/mp4", ""]:
        url = f"http://127.0.0.1:{server.port}/bucket/obj%2F1?sig=a%2Fb"
        r = driver.run(s, PUT_BYTES, url, type_)
        check(r == {"status": 200, "answer": "stored"}, f"the page reads the answer ({type_ or 'no type'}: {r})")
        got = server.requests[-1] if server.requests else {}
        check(got.get("path") == "/bucket/obj%2F1?sig=a%2Fb", f"the address as given ({got.get('path')})")
        check(got.get("body") == expected, f"every byte arrives as sent ({len(got.get('body', b''))} bytes)")
        check(got.get("type") == (type_ or None), f"the type is the page's, or none ({got.get('type')!r})")
        check(got.get("auth") is None, "no Authorization header was added")
    end_session(driver, s)
    check_no_faults(program, "raw-body web requests")


if __name__ == "__main__":
    sys.exit(run_window_test(main, "zonte-upload-"))
