"""POST /v1/skills/scan with fake scrivet scanners written by the tests."""
import json
import os
import unittest

from setup_fixture import SECRET, SetupService, answer_json, plain_error

NOT_INSTALLED = "Skill check is not installed on this computer yet."

# Behaves by its (trimmed) target; records every call in calls.log.
SCANNER = r"""#!/usr/bin/env python3
import json, os, sys
with open("calls.log", "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\n")
mode = sys.argv[2].strip()
if mode == "json-exit3":
    print('{"verdict": "bad"}')
    sys.exit(3)
if mode == "text-exit2":
    print("hello <b> & you")
    sys.exit(2)
if mode == "true":
    print("true")
elif mode == "number":
    print(" 42 ")
elif mode == "empty-fail":
    sys.exit(4)
elif mode == "stderr":
    print('{"a": 1}', flush=True)
    print("warning: slow", file=sys.stderr)
elif mode == "env":
    raw = open("/proc/self/environ", "rb").read().decode()
    print(json.dumps({"cwd": os.getcwd(), "environ": raw.split("\0")}))
elif mode != "empty-ok":
    print(json.dumps({"where": WHERE, "argv": sys.argv[1:]}))
"""


class ScanTest(unittest.TestCase):
    def start(self, env=None, drop=()):
        s = SetupService(env=env)
        for name in drop:
            s.env.pop(name, None)
        self.addCleanup(s.cleanup)
        return s.start()

    def scanner(self, s, rel, where, mode=0o755):
        return s.write(rel, SCANNER.replace("WHERE", repr(where)), mode)

    def scan(self, s, target):
        return s.post("/v1/skills/scan", {"target": target})


class Scan(ScanTest):
    def setUp(self):
        self.s = self.start()
        self.scanner(self.s, "fakebin/scrivet", "path")

    def test_refused_targets_never_reach_the_scanner(self):
        bodies = [b"", b"{", b"null", b"[]", b"{}", b'{"target": 5}', b'{"target": null}',
                  b'{"target": "   "}', b'{"target": "\\t\\n"}', b'{"target": "-rf"}',
                  b'{"target": "--help"}']
        for body in bodies:
            with self.subTest(body=body):
                plain_error(self, self.s.post("/v1/skills/scan", body), 400, "target required")
        self.assertFalse(os.path.exists(self.s.path("calls.log")))

    def test_target_is_one_argument_as_received_never_through_a_shell(self):
        for target in ["  ./skills/my skill  ", "$(touch pwned); `touch pwned` | x > y",
                       "https://github.com/o/r?x=1&y=<2>", " -not-an-option"]:
            with self.subTest(target=target):
                status, headers, body = self.scan(self.s, target)
                self.assertEqual(status, 200, body)
                self.assertEqual(json.loads(body), {
                    "where": "path", "argv": ["scan", target, "--no-llm", "--format", "json"]})
        self.assertEqual(sorted(os.listdir(self.s.workdir)),
                         ["calls.log", "fakebin", "home", "isolated", "keys", "stderr.log",
                          "stdout.log"])

    def test_answers_follow_the_output(self):
        raw = [("json-exit3", b'{"verdict": "bad"}\n'), ("true", b"true\n"), ("number", b" 42 \n")]
        for target, body in raw:
            with self.subTest(target=target):
                status, headers, got = self.scan(self.s, target)
                self.assertEqual((status, got), (200, body))
                self.assertIn(("Content-Type", "application/json"), headers)
        wrapped = [("text-exit2", False, "hello <b> & you\n"), ("empty-ok", True, ""),
                   ("stderr", True, '{"a": 1}\nwarning: slow\n')]
        for target, ok, output in wrapped:
            with self.subTest(target=target):
                self.assertEqual(answer_json(self, self.scan(self.s, target)),
                                 {"ok": ok, "output": output})
        self.assertIn(b"hello \\u003cb\\u003e \\u0026 you", self.scan(self.s, "text-exit2")[2])
        plain_error(self, self.scan(self.s, "empty-fail"), 500, "exit status 4")

    def test_environment_gains_the_home_bin_and_nothing_else(self):
        answer_json(self, self.s.post("/v1/setup/credentials", {"github_token": SECRET}))
        got = answer_json(self, self.scan(self.s, "env"))
        self.assertEqual(got["cwd"], self.s.workdir)
        paths = [e for e in got["environ"] if e.startswith("PATH=")]
        self.assertEqual(paths, ["PATH=" + self.s.env["PATH"] + ":" + self.s.path("home/.local/bin")])
        self.assertNotIn(SECRET, json.dumps(got))
        self.assertIn("HOME=" + self.s.path("home"), got["environ"])


class Lookup(ScanTest):
    def where(self, s):
        status, _, body = self.scan(s, "which")
        self.assertEqual(status, 200, body)
        return json.loads(body)["where"]

    def test_search_path_then_home_bin(self):
        s = self.start()
        plain_error(self, s.post("/v1/skills/scan", '{"target": "  "}'), 400, "target required")
        self.assertEqual(answer_json(self, self.scan(s, "x"), 424),
                         {"message": NOT_INSTALLED, "ok": False})
        os.makedirs(s.path("scrivet"))                 # directories never count
        os.makedirs(s.path("home/.local/bin/scrivet"))
        self.assertEqual(self.scan(s, "x")[0], 424)
        os.rmdir(s.path("home/.local/bin/scrivet"))
        self.scanner(s, "home/.local/bin/scrivet", "home")
        self.assertEqual(self.where(s), "home")
        self.scanner(s, "fakebin/scrivet", "path")
        self.assertEqual(self.where(s), "path")

    def test_files_that_cannot_run_are_still_chosen(self):
        s = self.start()
        home = self.scanner(s, "home/.local/bin/scrivet", "home", mode=0o644)
        plain_error(self, self.scan(s, "x"), 500, f"start {home}: Permission denied")
        os.chmod(home, 0o755)
        # A file named scrivet in the working directory is chosen by name and
        # then not found on the search path.
        s.write("scrivet", "not a program")
        plain_error(self, self.scan(s, "x"), 500,
                    'exec: "scrivet": executable file not found in $PATH')

    def test_without_home_the_home_bin_is_relative(self):
        s = self.start(drop=["HOME"])
        self.scanner(s, ".local/bin/scrivet", "relative")
        self.assertEqual(self.where(s), "relative")


if __name__ == "__main__":
    unittest.main()
