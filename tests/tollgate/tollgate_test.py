#!/usr/bin/env python3
"""Black-box tests of bin/tollgate against small stub HTTP servers.

Every run gets a fresh working directory (for the marker file) and an
environment without proxy settings or KESTRIX_* variables unless a test sets
them. The binary's path comes from TOLLGATE_BIN.
"""

import http.server
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

TOLLGATE = os.environ.get("TOLLGATE_BIN", "bin/tollgate")
CHECK = "/v1/sse-bypass/check"

VERIFIED_BODY = b'{\n  "mode": "lab_or_file_verified",\n  "ok": true\n}\n'
VERIFIED_OUT = '{\n  "mode": "lab_or_file_verified",\n  "ok": true\n}\n'
UNVERIFIED_BODY = (
    '{\n  "error": "sse_bypass_unverified",\n'
    '  "message": "signed-supervisor SSE bypass not verified \u2014 failed deployment",\n'
    '  "ok": false\n}\n'
).encode()
UNVERIFIED_ERR = (
    "FAILED: sse bypass check failed (424): map[error:sse_bypass_unverified "
    "message:signed-supervisor SSE bypass not verified \u2014 failed deployment ok:false]\n"
)
LOCAL_OUT = (
    '{\n  "mode": "local_only",\n'
    '  "note": "CP unreachable; lab local marker accepted",\n  "ok": true\n}\n'
)
UNREACHABLE = "FAILED: control plane unreachable and local SSE bypass unverified: "

_SCRUBBED = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "no_proxy", "NO_PROXY", "KESTRIX_CP_URL", "KESTRIX_SSE_BYPASS_OK",
}


def closed_port():
    """A loopback port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def outward_address():
    """A non-loopback address of this machine, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.0.2.1", 9))
            addr = s.getsockname()[0]
        except OSError:
            return None
    return None if addr.startswith("127.") else addr


class Stub:
    """An HTTP server in a thread. `route(path)` gives (status, headers, body);
    every request's path is recorded in `paths`."""

    def __init__(self, route, host="127.0.0.1"):
        stub = self
        self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                # self.path has leading slashes collapsed; the request line has
                # the target as sent.
                target = self.requestline.split(" ")[1]
                stub.paths.append(target)
                status, headers, body = route(target)
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a client that hangs up early is part of some tests

        self.server = Server((host, 0), Handler)
        self.port = self.server.server_address[1]
        self.base = "http://%s:%d" % (host, self.port)
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,),
                                       daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def answering(status, body, content_type="application/json"):
    return lambda path: (status, {"Content-Type": content_type}, body)


class Silent:
    """Accepts connections and sends `prefix` (possibly nothing), then holds
    the connection open until closed."""

    def __init__(self, prefix=b""):
        self.prefix = prefix
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.base = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            conn.recv(65536)
            conn.sendall(self.prefix)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()
        for c in self.conns:
            c.close()


class TollgateTest(unittest.TestCase):
    def run_gate(self, base, marker=None, env=None):
        """Runs tollgate with KESTRIX_CP_URL=base in a fresh directory. marker:
        None, "file", "dir" or "dangling". Returns (exit, stdout, stderr, seconds)."""
        with tempfile.TemporaryDirectory() as cwd:
            if marker:
                os.mkdir(os.path.join(cwd, "artifacts"))
                path = os.path.join(cwd, "artifacts", "sse-bypass.ok")
                if marker == "file":
                    open(path, "w").close()
                elif marker == "dir":
                    os.mkdir(path)
                elif marker == "dangling":
                    os.symlink(os.path.join(cwd, "missing"), path)
            full_env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED}
            if base is not None:
                full_env["KESTRIX_CP_URL"] = base
            full_env.update(env or {})
            start = time.monotonic()
            p = subprocess.run([TOLLGATE, "ignored", "--args"], cwd=cwd, env=full_env,
                               capture_output=True, timeout=30)
            elapsed = time.monotonic() - start
        return p.returncode, p.stdout.decode(), p.stderr.decode(), elapsed

    def assert_fails(self, result, err):
        code, out, got_err, _ = result
        self.assertEqual(code, 1)
        self.assertEqual(out, "")
        self.assertEqual(got_err, err)

    def assert_unreachable(self, result, address):
        code, out, err, _ = result
        self.assertEqual(code, 1)
        self.assertEqual(out, "")
        prefix = UNREACHABLE + 'Get "%s": ' % address
        self.assertTrue(err.startswith(prefix), err)
        self.assertTrue(err.endswith("\n") and err.count("\n") == 1, err)
        self.assertGreater(len(err), len(prefix) + 1, "the cause is named")

    # --- control plane unreachable -------------------------------------------

    def test_unreachable_uses_only_the_local_verification(self):
        base = "http://127.0.0.1:%d" % closed_port()
        cases = [
            # (marker, KESTRIX_SSE_BYPASS_OK, passes)
            (None, None, False),
            ("file", None, True),
            ("dir", None, True),
            ("dangling", None, False),
            (None, "1", True),
            ("file", "1", True),
            (None, "1 ", False),
            (None, "01", False),
            (None, "true", False),
            (None, "", False),
        ]
        for marker, ok, passes in cases:
            with self.subTest(marker=marker, ok=ok):
                env = {} if ok is None else {"KESTRIX_SSE_BYPASS_OK": ok}
                result = self.run_gate(base, marker=marker, env=env)
                if passes:
                    self.assertEqual(result[:3], (0, LOCAL_OUT, ""))
                else:
                    self.assert_unreachable(result, base + CHECK)

    def test_address_without_scheme_is_unreachable(self):
        with Stub(answering(200, VERIFIED_BODY)) as stub:
            for base in ["127.0.0.1:%d" % stub.port, "localhost:%d" % stub.port]:
                with self.subTest(base=base):
                    self.assert_unreachable(self.run_gate(base), base + CHECK)
                    self.assertEqual(self.run_gate(base, marker="file")[:3], (0, LOCAL_OUT, ""))
            self.assertEqual(stub.paths, [], "nothing was guessed and sent")

    def test_other_schemes_are_refused(self):
        for base in ["ftp://127.0.0.1:%d" % closed_port(), "file:///etc"]:
            with self.subTest(base=base):
                result = self.run_gate(base)
                self.assert_unreachable(result, base + CHECK)
                self.assertIn("unsupported protocol scheme", result[2])

    def test_password_in_address_is_not_printed(self):
        port = closed_port()
        result = self.run_gate("http://gate:s3cret@127.0.0.1:%d" % port)
        self.assert_unreachable(result, "http://gate:***@127.0.0.1:%d%s" % (port, CHECK))
        self.assertNotIn("s3cret", result[2])

    def test_no_headers_within_five_seconds_is_unreachable(self):
        with Silent() as server:
            result = self.run_gate(server.base)
        self.assert_unreachable(result, server.base + CHECK)
        self.assertGreaterEqual(result[3], 4.5)
        self.assertLess(result[3], 9)
        self.assertEqual(self.run_gate_silent_with_marker()[:3], (0, LOCAL_OUT, ""))

    def run_gate_silent_with_marker(self):
        with Silent() as server:
            return self.run_gate(server.base, env={"KESTRIX_SSE_BYPASS_OK": "1"})

    # --- the control plane answered ------------------------------------------

    def test_verified_answer_passes(self):
        with Stub(answering(200, VERIFIED_BODY)) as stub:
            result = self.run_gate(stub.base)
        self.assertEqual(result[:3], (0, VERIFIED_OUT, ""))
        self.assertEqual(stub.paths, [CHECK])

    def test_answer_is_reencoded(self):
        body = b'{"ok":true,"mode":"m","n":424,"html":"<b>&amp;</b>"}'
        with Stub(answering(200, body)) as stub:
            code, out, err, _ = self.run_gate(stub.base)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, '{\n  "html": "\\u003cb\\u003e\\u0026amp;\\u003c/b\\u003e",\n'
                              '  "mode": "m",\n  "n": 424,\n  "ok": true\n}\n')

    def test_unverified_answer_fails_even_with_local_verification(self):
        with Stub(answering(424, UNVERIFIED_BODY)) as stub:
            for marker, env in [(None, {}), ("file", {}), ("file", {"KESTRIX_SSE_BYPASS_OK": "1"})]:
                with self.subTest(marker=marker, env=env):
                    self.assert_fails(self.run_gate(stub.base, marker=marker, env=env),
                                      UNVERIFIED_ERR)

    def test_other_answers_fail(self):
        cases = [
            (500, b"internal error\n", "text/plain", "(500): map[]"),
            (503, b"", "text/plain", "(503): map[]"),
            (404, b"404 page not found\n", "text/plain", "(404): map[]"),
            (500, b'{"a":[1,null,{"b":0.5}],"n":1e21}', "application/json",
             "(500): map[a:[1 <nil> map[b:0.5]] n:1e+21]"),
            # A 200 passes only as a JSON object whose "ok" is true.
            (200, b'{"ok":false,"mode":"lab_or_file_verified"}', "application/json",
             "(200): map[mode:lab_or_file_verified ok:false]"),
            (200, b'{"mode":"lab_or_file_verified"}', "application/json",
             "(200): map[mode:lab_or_file_verified]"),
            (200, b"<html>Welcome to nginx!</html>", "text/html", "(200): map[]"),
            (200, b"null", "application/json", "(200): map[]"),
            # Far larger than any answer of the control plane: not kept.
            (200, b'{"ok":true,"pad":"' + b"x" * (2 << 20) + b'"}', "application/json",
             "(200): map[]"),
        ]
        for status, body, ctype, rendered in cases:
            with self.subTest(status=status, body=body):
                with Stub(answering(status, body, ctype)) as stub:
                    self.assert_fails(self.run_gate(stub.base, marker="file"),
                                      "FAILED: sse bypass check failed " + rendered + "\n")

    def test_body_cut_short_is_an_answer_without_content(self):
        # The headers arrived, so the control plane was reached; the body
        # never completes within the time limit.
        for status in [200, 424]:
            with self.subTest(status=status):
                head = ("HTTP/1.1 %d X\r\nContent-Type: application/json\r\n"
                        "Content-Length: 100\r\n\r\n{\"ok\":true}" % status).encode()
                with Silent(head) as server:
                    result = self.run_gate(server.base, marker="file")
                self.assert_fails(result, "FAILED: sse bypass check failed (%d): map[]\n" % status)
                self.assertLess(result[3], 9)

    # --- the request ------------------------------------------------------------

    def test_base_is_concatenated_as_given(self):
        with Stub(answering(200, VERIFIED_BODY)) as stub:
            for suffix, path in [("/", "//v1/sse-bypass/check"),
                                 ("/cp", "/cp/v1/sse-bypass/check"),
                                 ("/cp/../x", "/cp/../x/v1/sse-bypass/check")]:
                with self.subTest(suffix=suffix):
                    stub.paths.clear()
                    self.assertEqual(self.run_gate(stub.base + suffix)[0], 0)
                    self.assertEqual(stub.paths, [path])

    def test_redirects_followed_up_to_ten(self):
        def route(path):
            hop, rest = path.split("/")[2], "/".join(path.split("/")[3:])
            if int(hop) == 0:
                return 200, {"Content-Type": "application/json"}, VERIFIED_BODY
            return 302, {"Location": "/hop/%d/%s" % (int(hop) - 1, rest)}, b""

        with Stub(route) as stub:
            self.assertEqual(self.run_gate(stub.base + "/hop/10")[:3], (0, VERIFIED_OUT, ""))
            self.assertEqual(len(stub.paths), 11)
            result = self.run_gate(stub.base + "/hop/11")
            self.assertEqual(result[0], 1)
            self.assertEqual(result[1], "")
            self.assertTrue(result[2].startswith(UNREACHABLE + 'Get "%s/hop/' % stub.base),
                            result[2])
            # Too many redirects is "unreachable", so the local verification counts.
            self.assertEqual(self.run_gate(stub.base + "/hop/11", marker="file")[:3],
                             (0, LOCAL_OUT, ""))

    def test_redirect_to_a_dead_address_is_unreachable(self):
        dead = "http://127.0.0.1:%d/elsewhere" % closed_port()
        with Stub(lambda path: (307, {"Location": dead}, b"moved")) as stub:
            self.assert_unreachable(self.run_gate(stub.base), dead)
            self.assertEqual(self.run_gate(stub.base, marker="file")[:3], (0, LOCAL_OUT, ""))

    def test_dead_proxy_does_not_affect_loopback(self):
        dead = "http://127.0.0.1:%d" % closed_port()
        env = {k: dead for k in ["http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY"]}
        with Stub(answering(200, VERIFIED_BODY)) as stub:
            for no_proxy in [None, "", "cp.example"]:
                with self.subTest(no_proxy=no_proxy):
                    e = dict(env)
                    if no_proxy is not None:
                        e["no_proxy"] = no_proxy
                    self.assertEqual(self.run_gate(stub.base, env=e)[:3], (0, VERIFIED_OUT, ""))
            self.assertEqual(
                self.run_gate("http://localhost:%d" % stub.port, env=env)[:3],
                (0, VERIFIED_OUT, ""))

    def test_proxy_is_honoured_for_other_hosts(self):
        addr = outward_address()
        if addr is None:
            self.skipTest("no non-loopback address")
        with Stub(answering(200, VERIFIED_BODY), host=addr) as direct, \
                Stub(answering(200, VERIFIED_BODY)) as proxy:
            env = {"http_proxy": proxy.base}
            self.assertEqual(self.run_gate(direct.base, env=env)[:3], (0, VERIFIED_OUT, ""))
            self.assertEqual(proxy.paths, [direct.base + CHECK])
            self.assertEqual(direct.paths, [])
            # The user's no_proxy still applies beside the loopback exemption.
            env["no_proxy"] = "example.com, %s" % addr
            self.assertEqual(self.run_gate(direct.base, env=env)[:3], (0, VERIFIED_OUT, ""))
            self.assertEqual(direct.paths, [CHECK])
            self.assertEqual(len(proxy.paths), 1)


if __name__ == "__main__":
    unittest.main()
