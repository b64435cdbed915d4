"""GET /v1/sse-bypass/check, and tollgate asking the real service."""
import os
import subprocess
import tempfile
import unittest

from setup_fixture import TOLLGATE, SetupService

VERIFIED = b'{\n  "mode": "lab_or_file_verified",\n  "ok": true\n}\n'
UNVERIFIED = ('{\n  "error": "sse_bypass_unverified",\n'
              '  "message": "signed-supervisor SSE bypass not verified \u2014 failed deployment",\n'
              '  "ok": false\n}\n').encode()
GATE_FAILED = ("FAILED: sse bypass check failed (424): map[error:sse_bypass_unverified "
               "message:signed-supervisor SSE bypass not verified \u2014 failed deployment "
               "ok:false]\n")
MARKER = "artifacts/sse-bypass.ok"
PROXIES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
           "no_proxy", "NO_PROXY", "KESTRIX_CP_URL", "KESTRIX_SSE_BYPASS_OK"]


class CheckTest(unittest.TestCase):
    def start(self, env=None):
        s = SetupService(env=env)
        self.addCleanup(s.cleanup)
        return s.start()

    def check(self, s):
        status, headers, body = s.request("GET", "/v1/sse-bypass/check?x=1", body=b"ignored")
        self.assertIn(("Content-Type", "application/json"), headers)
        return status, body


class Check(CheckTest):
    def test_the_variable_counts_only_as_exactly_1(self):
        cases = [(None, 424), ("1", 200), ("1 ", 424), (" 1", 424), ("01", 424), ("yes", 424),
                 ("true", 424), ("", 424)]
        for value, status in cases:
            with self.subTest(value=value):
                s = self.start(env=None if value is None else {"KESTRIX_SSE_BYPASS_OK": value})
                self.assertEqual(self.check(s),
                                 (status, VERIFIED if status == 200 else UNVERIFIED))

    def test_the_marker_is_read_on_every_request(self):
        s = self.start()
        os.makedirs(s.path("artifacts"))
        marker = s.path(MARKER)
        cases = [
            ("none", lambda: None, 424),
            ("empty file", lambda: open(marker, "w").close(), 200),
            ("removed", lambda: os.remove(marker), 424),
            ("directory", lambda: os.mkdir(marker), 200),
            ("dangling link", lambda: (os.rmdir(marker), os.symlink("gone", marker)), 424),
            ("link to a file", lambda: open(s.path("artifacts/gone"), "w").close(), 200),
        ]
        for name, change, status in cases:
            with self.subTest(name=name):
                change()
                self.assertEqual(self.check(s)[0], status)


class Tollgate(CheckTest):
    """tollgate against the real service: only the service's answer decides
    once the service has answered."""

    def gate(self, s, marker_here=False):
        env = {k: v for k, v in os.environ.items() if k not in PROXIES}
        env["KESTRIX_CP_URL"] = f"http://127.0.0.1:{s.port}"
        with tempfile.TemporaryDirectory() as cwd:
            if marker_here:
                os.makedirs(os.path.join(cwd, "artifacts"))
                open(os.path.join(cwd, MARKER), "w").close()
            run = subprocess.run([TOLLGATE], cwd=cwd, env=env, capture_output=True, timeout=30)
        return run.returncode, run.stdout.decode(), run.stderr.decode()

    def test_verified_service_passes(self):
        s = self.start()
        s.write(MARKER, "")
        self.assertEqual(self.gate(s), (0, VERIFIED.decode(), ""))
        s2 = self.start(env={"KESTRIX_SSE_BYPASS_OK": "1"})
        self.assertEqual(self.gate(s2), (0, VERIFIED.decode(), ""))

    def test_unverified_service_fails_even_with_a_local_marker(self):
        s = self.start()
        self.assertEqual(self.gate(s), (1, "", GATE_FAILED))
        self.assertEqual(self.gate(s, marker_here=True), (1, "", GATE_FAILED))


if __name__ == "__main__":
    unittest.main()
