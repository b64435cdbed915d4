import base64
import json
import os
import re
import stat
import subprocess
import unittest

from clitest import SupervisorCase, openssl_verify

TIMESTAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")
AWS_KEY = "AKIA" + "ABCDEFGHIJKLMNOP"


class CommandLine(SupervisorCase):
    def test_usage_errors_exit_2_with_nothing_on_stdout(self):
        cases = [
            [],
            ["check-fs", "/x", "--policy", "p.yaml"],
            ["check-fs", "/x", "--keys", "k"],
            ["frobnicate"],
            ["check-fs"],
            ["check-net", "h", "GET", "--port", "65536"],
            ["check-net", "h", "GET", "--port", "-1"],
            ["check-net", "h", "GET", "--port", "0x1f90"],  # decimal only
            ["check-net", "h", "GET", "--port", "+80"],
            ["check-fs", "/x", "--write=false"],  # flags take no value
            ["--policy=", "p.yaml", "check-fs", "/x"],  # an empty value swallows nothing
            ["eval"],
            ["check-fs", "/x", "--bogus"],
        ]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = self.run_sv(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertNotEqual(err, "")

    def test_no_arguments_prints_help_on_stderr(self):
        code, out, err = self.run_sv()
        self.assertIn("Ostrane-compatible stub supervisor for kestrix M1", err)
        self.assertIn("init-keys", err)

    def test_help_goes_to_stdout_with_status_0(self):
        for args in (["--help"], ["-h"], ["help"], ["help", "eval"], ["eval", "--help"],
                     ["check-net", "-h"]):
            with self.subTest(args=args):
                code, out, err = self.run_sv(*args)
                self.assertEqual(code, 0, err)
                self.assertNotEqual(out, "")
        code, out, _ = self.run_sv("--help")
        for text in ("Ostrane-compatible stub supervisor for kestrix M1", "POLICY", "KEYS",
                     "Generate install-local signing keys (fail closed without them)",
                     "Simulate generated-code jail: fs+exec+net in one shot from JSON"):
            self.assertIn(text, out)
        code, out, _ = self.run_sv("check-net", "--help")
        for text in ("HOST", "METHOD", "PORT", "BODY_FILE", "--git-write"):
            self.assertIn(text, out)


class InitKeys(SupervisorCase):
    def test_prints_one_compact_line_and_writes_the_key_files(self):
        out = self.init_keys("deep/er/keys")
        self.assertRegex(out, r'^\{"ok":true,"mode":"install_local","verifying_key_hex":"[0-9a-f]{64}"\}\n$')
        keys = self.path("deep/er/keys")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("deep")).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(keys).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(keys, "ed25519.sk")).st_mode), 0o600)
        with open(os.path.join(keys, "ed25519.pk"), "rb") as f:
            pk = f.read()
        self.assertEqual(pk.hex(), json.loads(out)["verifying_key_hex"])
        with open(os.path.join(keys, "mode"), "rb") as f:
            self.assertEqual(f.read(), b"install_local")
        self.assertEqual(sorted(os.listdir(keys)), ["ed25519.pk", "ed25519.sk", "mode"])

    def test_second_run_replaces_the_key(self):
        first = json.loads(self.init_keys())
        _, doc, _ = self.run_sv("--keys", "keys/install", "check-fs", "/workspace/a")
        second = json.loads(self.init_keys())
        self.assertNotEqual(first["verifying_key_hex"], second["verifying_key_hex"])
        signed = json.loads(doc)["signed"]
        self.assertFalse(openssl_verify(bytes.fromhex(second["verifying_key_hex"]),
                                        base64.b64decode(signed["payload_b64"]),
                                        base64.b64decode(signed["signature_b64"])))

    def test_unwritable_key_directory_fails_without_partial_files(self):
        self.write("blocker", "x")
        code, out, err = self.run_sv("--keys", "blocker/keys", "init-keys")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, "Error: io: Not a directory\n\nCaused by:\n    Not a directory\n")


class Decisions(SupervisorCase):
    def setUp(self):
        super().setUp()
        self.init_keys()

    def check(self, *args):
        return self.run_sv("--keys", "keys/install", *args)

    def assert_signed_document(self, out, decision, reason, action, detail):
        self.assertTrue(out.endswith("}\n"))
        doc = json.loads(out)
        self.assertEqual(list(doc), ["decision", "reason", "action", "detail", "signed",
                                     "timestamp", "runtime"])
        self.assertEqual((doc["decision"], doc["reason"], doc["action"], doc["detail"]),
                         (decision, reason, action, detail))
        self.assertEqual(list(doc["signed"]),
                         ["payload_b64", "signature_b64", "public_key_b64", "key_mode"])
        self.assertRegex(doc["timestamp"], TIMESTAMP)
        self.assertEqual(doc["runtime"], "kestrix-supervisor-stub/0.1.0")
        signed = doc["signed"]
        self.assertEqual(len(signed["signature_b64"]), 88)
        self.assertEqual(len(signed["public_key_b64"]), 44)
        self.assertEqual(signed["key_mode"], "install_local")
        payload = base64.b64decode(signed["payload_b64"])
        expected = json.dumps({"decision": decision, "reason": reason, "action": action,
                               "detail": detail}, separators=(",", ":"), ensure_ascii=False)
        self.assertEqual(payload.decode(), expected)
        with open(self.path("keys/install/ed25519.pk"), "rb") as f:
            pk = f.read()
        self.assertEqual(base64.b64decode(signed["public_key_b64"]), pk)
        self.assertTrue(openssl_verify(pk, payload, base64.b64decode(signed["signature_b64"])))
        # The indented layout, line by line.
        lines = out.splitlines()
        self.assertEqual(lines[0], "{")
        self.assertEqual(lines[1], '  "decision": "%s",' % decision)
        self.assertEqual(lines[5], '  "signed": {')
        self.assertTrue(lines[6].startswith('    "payload_b64": "'))
        self.assertEqual(lines[10], "  },")
        self.assertEqual(lines[-1], "}")
        return doc

    def test_check_fs_allow_and_deny(self):
        code, out, err = self.check("check-fs", "/workspace/app/main.rs")
        self.assertEqual((code, err), (0, ""))
        self.assert_signed_document(out, "allow", "policy_allow", "filesystem",
                                    "read grant (/workspace/**): /workspace/app/main.rs")
        code, out, err = self.check("check-fs", "/home/dev/.ssh/id_rsa")
        self.assertEqual((code, err), (2, ""))
        self.assert_signed_document(out, "deny", "policy_deny", "filesystem",
                                    "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa")
        code, out, _ = self.check("check-fs", "--write", "/usr/bin/../bin/ls")
        self.assertEqual(code, 2)
        self.assert_signed_document(out, "deny", "policy_deny", "filesystem",
                                    "write not granted: /usr/bin/ls")

    def test_detail_with_quotes_and_non_ascii_is_signed_as_written(self):
        code, out, _ = self.check("check-fs", '/workspace/"ſ"\nx')
        self.assertEqual(code, 0)
        doc = self.assert_signed_document(out, "allow", "policy_allow", "filesystem",
                                          'read grant (/workspace/**): /workspace/"ſ"\nx')
        self.assertIn(r'\"ſ\"\nx', out)

    def test_check_exec(self):
        code, out, _ = self.check("check-exec", "/usr/bin/git@sha256:abcd")
        self.assertEqual(code, 0)
        self.assert_signed_document(out, "allow", "policy_allow", "process",
                                    "binary allowed: /usr/bin/git")
        code, out, _ = self.check("check-exec", "/usr/bin/curl")
        self.assertEqual(code, 2)
        self.assert_signed_document(out, "deny", "policy_deny", "process",
                                    "binary not allowlisted: /usr/bin/curl")

    def test_check_net_and_the_body_scan(self):
        secret = "api_key=" + "A" * 20
        cases = [
            # args, exit, reason, detail
            (["check-net", "api.github.com", "get", "--path", "/repos"], 0, "policy_allow",
             "GET api.github.com:443/repos"),
            (["check-net", "api.github.com", "GET", "--body", secret], 2, "dlp_deny",
             'dlp findings: ["generic_api_key"]'),
            (["check-net", "api.github.com", "GET", "--body", AWS_KEY + " ghp_" + "a" * 24], 2,
             "dlp_deny", 'dlp findings: ["aws_access_key", "github_pat"]'),
            (["check-net", "evil.example", "POST", "--body", secret], 2, "policy_deny",
             "no endpoint allows evil.example:443"),
            (["check-net", "github.com", "POST", "--git-write"], 2, "policy_deny",
             "git write denied on github.com:443 by deny_git_write"),
        ]
        for args, exit_code, reason, detail in cases:
            with self.subTest(args=args):
                code, out, err = self.check(*args)
                self.assertEqual(code, exit_code, err)
                self.assert_signed_document(out, "allow" if exit_code == 0 else "deny", reason,
                                            "network", detail)

    def test_port_is_read_in_decimal(self):
        code, out, _ = self.check("check-net", "api.github.com", "GET", "--port", "0443", "--body=")
        self.assertEqual(code, 0)
        self.assertEqual(json.loads(out)["detail"], "GET api.github.com:443/")

    def test_body_file_replaces_body_and_large_bodies_fail_closed(self):
        clean = self.write("clean.txt", "nothing to see")
        code, out, _ = self.check("check-net", "api.github.com", "GET", "--body",
                                  "token=" + "x" * 30, "--body-file", clean)
        self.assertEqual(code, 0)
        big = self.write("big.txt", "a " * 4_000_001)
        code, out, _ = self.check("check-net", "api.github.com", "GET", "--body-file", big)
        self.assertEqual(code, 2)
        self.assert_signed_document(out, "deny", "dlp_unknown_fail_closed", "network",
                                    'dlp unknown: ["body_too_large_unscanned"]')

    def test_unreadable_body_file_fails_before_any_check(self):
        bad = self.write("bad.bin", b"\xff\xfe", mode="wb")
        cases = [
            (["check-net", "evil.example", "GET", "--body-file", "missing.txt"],
             "Error: No such file or directory\n"),
            (["check-net", "api.github.com", "GET", "--body-file", bad],
             "Error: stream did not contain valid UTF-8\n"),
        ]
        for args, err_text in cases:
            with self.subTest(args=args):
                self.assertEqual(self.check(*args), (1, "", err_text))

    def test_eval(self):
        cases = [
            ("{}", 0, "allow", "eval_allow", "eval", "all checks passed"),
            (json.dumps({"fs_reads": ["/workspace/a", "/home/dev/.ssh/id_rsa"],
                         "fs_writes": ["/etc/passwd"]}),
             2, "deny", "policy_deny", "filesystem",
             "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"),
            (json.dumps({"net": [{"host": "api.github.com", "method": "GET", "body": AWS_KEY}]}),
             2, "deny", "dlp_deny", "network", '["aws_access_key"]'),
            (json.dumps({"net": [{"host": "api.github.com", "method": "GET",
                                  "body": "a " * 4_000_001}]}),
             2, "deny", "dlp_deny", "network", '["body_too_large_unscanned"]'),
        ]
        for text, exit_code, decision, reason, action, detail in cases:
            with self.subTest(text=text[:60]):
                req = self.write("req.json", text)
                code, out, err = self.check("eval", "--request-file", req)
                self.assertEqual(code, exit_code, err)
                self.assert_signed_document(out, decision, reason, action, detail)

    def test_eval_request_errors_refuse_the_whole_batch(self):
        cases = [
            ("", "Error: syntax error while parsing value - unexpected end of input; expected '[', "
                 "'{', or a literal at line 1 column 0\n"),
            ('{"fs_reads": ["/home/dev/.ssh/id_rsa"], "net": [{"host": "h"}]}',
             "Error: missing field `method` at line 1 column 61\n"),
        ]
        for text, err_text in cases:
            with self.subTest(text=text):
                req = self.write("req.json", text)
                self.assertEqual(self.check("eval", "--request-file", req), (1, "", err_text))
        self.assertEqual(self.check("eval", "--request-file", "nope.json"),
                         (1, "", "Error: No such file or directory\n"))

    def test_write_failure_on_stdout_is_a_failure(self):
        with open("/dev/full", "w") as full:
            code, out, err = self.run_sv("--keys", "keys/install", "check-fs", "/workspace/a",
                                         stdout=full)
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error: No space left on device\n")


class FailClosed(SupervisorCase):
    def test_missing_key_gives_no_decision(self):
        for path in ("/workspace/app/main.rs", "/home/dev/.ssh/id_rsa"):
            code, out, err = self.run_sv("check-fs", path)
            self.assertEqual((code, out), (1, ""))
            self.assertEqual(err, "Error: load install keys (run init-keys)\n\nCaused by:\n"
                                  "    0: io: No such file or directory\n"
                                  "    1: No such file or directory\n")

    def test_boundary_errors_come_first(self):
        code, out, err = self.run_sv("--policy", "nope.yaml", "check-fs", "/x")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, "Error: load policy nope.yaml\n\nCaused by:\n"
                              "    0: io: No such file or directory\n"
                              "    1: No such file or directory\n")

    def test_broken_boundary_or_key_gives_no_decision(self):
        self.init_keys()
        self.write("broken.yaml", "version: 1\nfilesystem: {read_write: [], read_only: [], deny: []}\n")
        code, out, err = self.run_sv("--policy", "broken.yaml", "--keys", "keys/install",
                                     "check-fs", "/x")
        self.assertEqual((code, out), (1, ""))
        self.assertTrue(err.startswith("Error: load policy broken.yaml\n\nCaused by:\n    0: yaml: "), err)
        self.assertIn("missing field `process`", err)

        self.write("keys/install/ed25519.sk", "x" * 64)
        code, out, err = self.run_sv("--keys", "keys/install", "check-fs", "/workspace/x")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err, "Error: load install keys (run init-keys)\n\nCaused by:\n"
                              "    crypto: bad sk length\n")


if __name__ == "__main__":
    unittest.main()
