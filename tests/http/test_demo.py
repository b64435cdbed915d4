"""POST /v1/demo/allow-block with fake supervisors (and the real one when it
has been built)."""
import json
import os
import shutil
import socket
import subprocess
import time
import unittest

from helmgate_fixture import BIN_DIR, SOURCE_DIR, Service, process_gone

ALLOW_PATH = "/workspace/app/main.rs"
DENY_PATH = "/home/dev/.ssh/id_rsa"

# Decides like the default boundary; logs its arguments, working directory and
# standard input; warns on standard error before the document.
DECIDING = r"""#!/bin/sh
echo "$# $* | $(pwd) | stdin=[$(cat)]" >> calls.log
case "$6" in /home/*) d=deny ;; *) d=allow ;; esac
echo "warning: demo boundary" >&2
printf '{\n  "decision": "%s",\n  "signed": {"payload_b64": "e30="}\n}\n' "$d"
[ "$d" = deny ] && exit 2
exit 0
"""


def fake(body):
    return "#!/bin/sh\n" + body + "\n"


class Demo(unittest.TestCase):
    def setUp(self):
        self.s = Service()
        os.makedirs(self.s.path("bin"))

    def tearDown(self):
        self.s.cleanup()

    def install(self, script, where="bin/kestrix-supervisor", mode=0o755):
        path = self.s.path(where)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, mode)

    def demo(self):
        return self.s.request("POST", "/v1/demo/allow-block", timeout=60)

    def denials(self):
        return self.s.json("GET", "/v1/denials")

    def test_allow_and_block(self):
        self.install(DECIDING)
        self.s.start()
        status, _, body = self.demo()
        self.assertEqual(status, 200, body)
        answer = json.loads(body)
        self.assertEqual(list(answer), ["allow", "deny"])
        self.assertEqual(list(answer["allow"]), ["decision", "path", "raw"])
        self.assertEqual(answer["allow"]["decision"], "allow")
        self.assertEqual(answer["allow"]["path"], ALLOW_PATH)
        self.assertEqual(answer["deny"]["decision"], "deny")
        self.assertEqual(answer["deny"]["path"], DENY_PATH)
        # raw starts at the first "{" (the warning is skipped) and keeps the line feed.
        self.assertTrue(answer["deny"]["raw"].startswith('{\n  "decision": "deny"'))
        self.assertTrue(answer["deny"]["raw"].endswith("}\n"))
        with open(self.s.path("calls.log")) as f:
            calls = f.read().splitlines()
        args = "6 --policy policy/max-boundary.yaml --keys artifacts/keys/install check-fs"
        self.assertEqual(calls, [f"{args} {ALLOW_PATH} | {os.path.realpath(self.s.workdir)} | stdin=[]",
                                 f"{args} {DENY_PATH} | {os.path.realpath(self.s.workdir)} | stdin=[]"])
        d = self.denials()
        self.assertEqual(len(d), 1)
        self.assertEqual((d[0]["action"], d[0]["detail"], d[0]["agent_id"]),
                         ("fs.read", "deny " + DENY_PATH, "demo"))
        self.demo()
        self.assertEqual(len(self.denials()), 2)  # each demonstration records its own

    def test_boundary_that_allows_the_key_records_nothing(self):
        self.install(fake("echo '{\"decision\": \"allow\"}'"))
        self.s.start()
        status, _, body = self.demo()
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["deny"]["decision"], "allow")
        self.assertEqual(self.denials(), [])

    def test_supervisor_missing_or_not_executable(self):
        self.install(DECIDING, mode=0o644)
        self.install(DECIDING, where="target/release/kestrix-supervisor", mode=0o600)
        self.s.start()
        status, _, body = self.demo()
        self.assertEqual((status, body), (424, b"supervisor binary missing\n"))
        self.assertFalse(os.path.exists(self.s.path("calls.log")))  # nothing started

    def test_second_location_is_used(self):
        self.install(DECIDING, where="target/release/kestrix-supervisor")
        self.s.start()
        self.assertEqual(self.demo()[0], 200)

    def test_unusable_output_is_a_bad_gateway(self):
        cases = [
            ("echo 'Error: load install keys (run init-keys)' >&2; exit 1",
             b"supervisor returned no decision\n"),
            ("echo '{\"other\": 1}'", b"supervisor returned no decision\n"),
            ("echo '{\"decision\": \"\"}'", b"supervisor returned no decision\n"),
            ("echo '{\"decision\": null}'", b"supervisor returned no decision\n"),
            ("echo '{\"decision\": 5}'", None),
            ("echo '{\"decision\": \"allow\"}'; echo 'more text'", None),
            ("printf '{\"decision\": \"al'", None),
        ]
        self.s.start()
        for script, message in cases:
            with self.subTest(script=script):
                self.install(fake(script))
                status, headers, body = self.demo()
                self.assertEqual(status, 502, body)
                if message is not None:
                    self.assertEqual(body, message)
                else:
                    self.assertNotEqual(body, b"supervisor returned no decision\n")
                    self.assertTrue(body.endswith(b"\n") and len(body) > 1)
        self.assertEqual(self.denials(), [])

    def test_failed_second_run_records_nothing(self):
        self.install(fake('case "$6" in /home/*) echo broken ;; *) echo \'{"decision":"allow"}\' ;; esac'))
        self.s.start()
        self.assertEqual(self.demo()[0], 502)
        self.assertEqual(self.denials(), [])

    def test_client_going_away_kills_the_supervisor_and_its_children(self):
        self.install(fake("echo $$ > pid; sleep 60 & echo $! > child; wait"))
        self.s.start()
        with socket.create_connection(("127.0.0.1", self.s.port), timeout=10) as c:
            c.sendall(b"POST /v1/demo/allow-block HTTP/1.1\r\nHost: localhost\r\n"
                      b"Content-Length: 0\r\n\r\n")
            deadline = time.monotonic() + 10
            while not os.path.exists(self.s.path("child")) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.1)
        with open(self.s.path("pid")) as f:
            pid = int(f.read())
        with open(self.s.path("child")) as f:
            child = int(f.read())
        deadline = time.monotonic() + 5
        while not (process_gone(pid) and process_gone(child)) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(process_gone(pid), "supervisor still runs")
        self.assertTrue(process_gone(child), "supervisor's child still runs")
        self.assertEqual(self.s.request("GET", "/healthz")[0], 200)

    def test_hanging_supervisor_is_killed_at_the_limit(self):
        self.install(fake("echo started; echo $$ > pid; exec sleep 120"))
        self.s.start()
        start = time.monotonic()
        status, _, body = self.demo()
        took = time.monotonic() - start
        self.assertEqual((status, body), (502, b"context deadline exceeded\n"))
        self.assertGreater(took, 19)
        self.assertLess(took, 30)
        with open(self.s.path("pid")) as f:
            self.assertTrue(process_gone(int(f.read())))


SUPERVISOR = os.path.join(BIN_DIR, "kestrix-supervisor") if BIN_DIR else ""


@unittest.skipUnless(SUPERVISOR and os.access(SUPERVISOR, os.X_OK), "kestrix-supervisor not built")
class RealSupervisor(unittest.TestCase):
    def test_default_boundary_allows_the_workspace_and_blocks_the_key(self):
        s = Service()
        try:
            os.makedirs(s.path("bin"))
            os.symlink(SUPERVISOR, s.path("bin", "kestrix-supervisor"))
            os.makedirs(s.path("policy"))
            shutil.copy(os.path.join(SOURCE_DIR, "policy", "max-boundary.yaml"), s.path("policy"))
            subprocess.run([s.path("bin", "kestrix-supervisor"), "--keys", "artifacts/keys/install",
                            "init-keys"], cwd=s.workdir, check=True, capture_output=True)
            s.start()
            answer = s.json("POST", "/v1/demo/allow-block")
            self.assertEqual(answer["allow"]["decision"], "allow")
            self.assertEqual(answer["deny"]["decision"], "deny")
            self.assertEqual(json.loads(answer["deny"]["raw"])["decision"], "deny")
            self.assertEqual([d["agent_id"] for d in s.json("GET", "/v1/denials")], ["demo"])
        finally:
            s.cleanup()


if __name__ == "__main__":
    unittest.main()
