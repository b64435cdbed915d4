"""The service as a whole: start-up, routing, layers, limits and the guard
against cross-site requests."""
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

from helmgate_fixture import HELMGATE, Service, header_values, read_bytes


class Startup(unittest.TestCase):
    def run_to_exit(self, env, workdir):
        full = dict(os.environ, **env)
        return subprocess.run([HELMGATE], cwd=workdir, env=full, capture_output=True, text=True,
                              timeout=10)

    def test_bad_key_dir_or_address_ends_with_one_line(self):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "file"), "w").close()
            for env, expect in [
                ({"KEY_DIR": "file/keys", "ADDR": "127.0.0.1:0"}, "create key directory file/keys"),
                ({"KEY_DIR": "keys", "ADDR": "8080"}, "missing port in address"),
                ({"KEY_DIR": "keys", "ADDR": "127.0.0.1:http"}, "invalid port"),
                ({"KEY_DIR": "keys", "ADDR": "127.0.0.1:70000"}, "invalid port"),
            ]:
                r = self.run_to_exit(env, d)
                self.assertEqual(r.returncode, 1, env)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertRegex(lines[0], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
                self.assertIn(expect, lines[0])
                self.assertNotIn("listening", r.stderr)
                self.assertEqual(r.stdout, "")

    def test_address_in_use_ends_the_process(self):
        with socket.socket() as taken, tempfile.TemporaryDirectory() as d:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            r = self.run_to_exit({"KEY_DIR": "keys", "ADDR": f"127.0.0.1:{port}"}, d)
            self.assertEqual(r.returncode, 1)
            self.assertIn("Address already in use", r.stderr)

    def test_default_address_is_loopback_8080(self):
        # Whether or not 8080 is free here, the address tried is the loopback one.
        with tempfile.TemporaryDirectory() as d:
            env = dict(os.environ, ADDR="", KEY_DIR="keys")
            p = subprocess.Popen([HELMGATE], cwd=d, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
            line = p.stderr.readline()
            p.kill()
            p.wait()
            p.stderr.close()
            self.assertTrue(line.endswith("control plane listening on 127.0.0.1:8080\n")
                            or "listen tcp 127.0.0.1:8080: bind:" in line, line)

    def test_empty_host_listens_everywhere_without_host_check(self):
        with Service(addr=":0") as s:
            self.assertRegex(s.stderr(), r"control plane listening on :\d+\n")
            status, _, _ = s.request("GET", "/healthz", headers={"Host": "example.com"})
            self.assertEqual(status, 200)

    def test_keys_are_made_once(self):
        with Service() as s:
            sk = read_bytes(s.path("keys", "cp.sk"))
            self.assertEqual(oct(os.stat(s.path("keys")).st_mode & 0o777), "0o700")
            self.assertEqual(oct(os.stat(s.path("keys", "cp.sk")).st_mode & 0o777), "0o600")
            self.assertEqual(oct(os.stat(s.path("keys", "cp.pk")).st_mode & 0o777), "0o644")
            s.stop()
            s.start()
            self.assertEqual(read_bytes(s.path("keys", "cp.sk")), sk)


class Routing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Service().start()

    @classmethod
    def tearDownClass(cls):
        cls.s.cleanup()

    def test_healthz(self):
        status, headers, body = self.s.request("GET", "/healthz")
        self.assertEqual(status, 200)
        self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
        self.assertEqual(body, b'{\n  "service": "kestrix-helmgate",\n  "status": "ok"\n}\n')

    def test_unknown_paths_and_methods(self):
        cases = [
            ("GET", "/healthz/", 404, b"404 page not found\n", None),
            ("GET", "/console/", 404, b"404 page not found\n", None),
            ("GET", "/nothing", 404, b"404 page not found\n", None),
            ("PUT", "/v1/boundaries", 405, b"", ["GET", "POST"]),
            ("DELETE", "/v1/proposals/x/approve", 405, b"", ["POST"]),
            ("HEAD", "/healthz", 405, b"", ["GET"]),
            ("PROPFIND", "/v1/boundaries", 405, b"", []),
            ("BREW", "/nothing", 405, b"", []),
        ]
        for method, path, status, body, allow in cases:
            with self.subTest(method=method, path=path):
                st, headers, data = self.s.request(method, path)
                self.assertEqual(st, status)
                self.assertEqual(data, body)
                if allow is not None:
                    self.assertEqual(header_values(headers, "Allow"), allow)
                if status == 404:
                    self.assertEqual(header_values(headers, "Content-Type"),
                                     ["text/plain; charset=utf-8"])
                    self.assertEqual(header_values(headers, "X-Content-Type-Options"), ["nosniff"])

    def test_root_redirects_to_setup(self):
        status, headers, body = self.s.request("GET", "/")
        self.assertEqual(status, 302)
        self.assertEqual(header_values(headers, "Location"), ["/setup"])
        self.assertIn(b'<a href="/setup">Found</a>', body)

    def test_request_log_line(self):
        self.s.request("GET", "/healthz?probe=1")
        deadline = time.monotonic() + 5
        pattern = re.compile(
            r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "GET http://127\.0\.0\.1:%d/healthz\?probe=1 '
            r'HTTP/1\.1" from 127\.0\.0\.1:\d+ - 200 54B in \d+(\.\d+)?(ns|µs|ms|s)$' % self.s.port,
            re.M)
        while not pattern.search(self.s.stdout()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertRegex(self.s.stdout(), pattern)
        self.assertNotIn("\033[", self.s.stdout())  # not a terminal: no colours

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        conn = self.s.connect()
        for _ in range(5):
            conn.request("GET", "/healthz")
            res = conn.getresponse()
            self.assertEqual(res.status, 200)
            res.read()
        conn.close()
        # Pipelined, and a 1.0 request that closes.
        reply = self.s.raw(b"GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"
                           b"GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n"
                           b"GET /healthz HTTP/1.0\r\n\r\n")
        self.assertEqual(reply.count(b"HTTP/1.1 200 OK"), 1)
        self.assertEqual(reply.count(b"HTTP/1.1 404 Not Found"), 1)
        self.assertEqual(reply.count(b"HTTP/1.0 200 OK"), 1)

    def test_malformed_requests(self):
        self.assertTrue(self.s.raw(b"GARBAGE\r\n\r\n").startswith(b"HTTP/1.1 400 "))
        self.assertTrue(self.s.raw(b"GET /healthz HTTP/1.1\r\n\r\n").startswith(b"HTTP/1.1 400 "))
        self.assertTrue(self.s.raw(b"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: zz\r\n\r\n")
                        .startswith(b"HTTP/1.1 400 "))

    def test_body_cap_and_expect_continue(self):
        reply = self.s.raw(b"POST /v1/export/sign HTTP/1.1\r\nHost: localhost\r\n"
                           b"Content-Length: 67108865\r\n\r\n")
        self.assertTrue(reply.startswith(b"HTTP/1.1 413 "), reply)
        with socket.create_connection(("127.0.0.1", self.s.port), timeout=5) as c:
            c.sendall(b"POST /v1/export/sign HTTP/1.1\r\nHost: localhost\r\n"
                      b"Expect: 100-continue\r\nContent-Length: 4\r\n\r\n")
            self.assertEqual(c.recv(100), b"HTTP/1.1 100 Continue\r\n\r\n")
            c.sendall(b"null")
            self.assertIn(b"HTTP/1.1 200 OK", c.recv(4096))

    def test_big_export_fits_under_the_cap(self):
        doc = b'["' + b"x" * (16 << 20) + b'"]'
        status, _, body = self.s.request("POST", "/v1/export/sign", body=doc, timeout=60)
        self.assertEqual(status, 200, body[:200])

    def test_stalled_request_head_is_dropped(self):
        with socket.create_connection(("127.0.0.1", self.s.port), timeout=30) as c:
            c.sendall(b"GET /healthz HTTP/1.1\r\nHost: local")
            start = time.monotonic()
            self.assertEqual(c.recv(100), b"")  # closed without an answer
            self.assertLess(time.monotonic() - start, 15)


class Guard(unittest.TestCase):
    """Cross-site writes and DNS rebinding are refused; plain clients pass."""

    def test_cross_origin_and_rebinding(self):
        with Service() as s:
            base = f"127.0.0.1:{s.port}"
            cases = [
                ("POST", {"Host": base}, 200),
                ("GET", {"Host": f"localhost:{s.port}"}, 200),
                ("GET", {"Host": f"attacker.example:{s.port}"}, 403),
                ("POST", {"Host": base, "Origin": f"http://{base}"}, 200),
                ("POST", {"Host": base, "Origin": "http://attacker.example"}, 403),
                ("POST", {"Host": base, "Sec-Fetch-Site": "cross-site"}, 403),
                ("POST", {"Host": base, "Sec-Fetch-Site": "same-origin"}, 200),
            ]
            for method, headers, status in cases:
                with self.subTest(headers=headers):
                    st, _, body = s.request(method, "/v1/denials", body=b"{}", headers=headers)
                    self.assertEqual(st, status, body)
            # Nothing refused was stored.
            self.assertEqual(len(s.json("GET", "/v1/denials")), 3)


class Recovery(unittest.TestCase):
    def test_a_failing_handler_answers_500_and_the_service_goes_on(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "keys"))
            with open(os.path.join(d, "keys", "cp.sk"), "wb") as f:
                f.write(b"k" * 32)  # a secret key of the wrong length
            with Service(workdir=d) as s:
                for _ in range(2):
                    status, headers, body = s.request("POST", "/v1/export/sign", body=b"{}")
                    self.assertEqual(status, 500)
                    self.assertEqual(body, b"")
                    self.assertNotIn("length", str(headers))
                self.assertEqual(s.request("GET", "/healthz")[0], 200)
                err = s.stderr()
                self.assertIn("panic serving POST /v1/export/sign: ed25519: bad private key length: 32",
                              err)
                self.assertRegex(s.stdout(), r'"POST http://\S+/v1/export/sign HTTP/1.1" from \S+ - 500 0B')


if __name__ == "__main__":
    unittest.main()
