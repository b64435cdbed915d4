"""POST /v1/export/sign: canonical payload, deterministic Ed25519, checked
against independent implementations (OpenSSL for signatures, node for numbers)."""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from helmgate_fixture import Service, read_bytes

# The one independent Ed25519 check of the test suites (openssl), shared with
# the supervisor's tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from clitest import openssl_verify as openssl_verifies  # noqa: E402

NODE = shutil.which("node") or "/usr/bin/node"


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Service().start()

    @classmethod
    def tearDownClass(cls):
        cls.s.cleanup()

    def sign(self, body):
        status, _, data = self.s.request("POST", "/v1/export/sign", body=body)
        self.assertEqual(status, 200, data)
        env = json.loads(data)
        return env, base64.b64decode(env["payload_b64"], validate=True)

    def test_envelope_and_signature(self):
        status, headers, data = self.s.request("POST", "/v1/export/sign", body=b'{"b": 1, "a": 2}')
        self.assertEqual(status, 200)
        text = data.decode()
        env = json.loads(text)
        self.assertEqual(list(env), ["key_mode", "payload_b64", "public_key_b64", "signature_b64"])
        self.assertTrue(text.startswith('{\n  "key_mode": "org_control_plane",\n') and
                        text.endswith('"\n}\n'), text)
        payload = base64.b64decode(env["payload_b64"])
        self.assertEqual(payload, b'{"a":2,"b":1}')
        self.assertEqual(len(env["public_key_b64"]), 44)
        self.assertEqual(len(env["signature_b64"]), 88)
        pk = base64.b64decode(env["public_key_b64"])
        self.assertEqual(pk, read_bytes(self.s.path("keys", "cp.pk")))
        sig = base64.b64decode(env["signature_b64"])
        self.assertTrue(openssl_verifies(pk, payload, sig))
        self.assertFalse(openssl_verifies(pk, payload + b" ", sig))

    def test_same_document_same_signature(self):
        a, _ = self.sign(b'{"x": [1, 2, {"y": null}]}')
        b, _ = self.sign(b'{ "x" : [1.0, 2e0, {"y": null}] }')
        self.assertEqual(a, b)

    def test_payload_form(self):
        cases = [
            (b"null", b"null"),
            (b'"<script>&"', b'"\\u003cscript\\u003e\\u0026"'),
            (b'{"a": "\\u2028"}', b'{"a":"\\u2028"}'),
            (b'{"k": 1, "k": 2}', b'{"k":2}'),
            (b'{"\xc3\xa9": 1, "z": 2, "A": 3}', b'{"A":3,"z":2,"\xc3\xa9":1}'),
            (b'"bad \xff"', b'"bad \xef\xbf\xbd"'),
            (b'"lone \\udc00 low"', b'"lone \xef\xbf\xbd low"'),
            (b'"/ \\u0001 \\u001f \\t"', b'"/ \\u0001 \\u001f \\t"'),
            (b" [true, false, {}, []] \n", b"[true,false,{},[]]"),
        ]
        for body, payload in cases:
            with self.subTest(body=body):
                self.assertEqual(self.sign(body)[1], payload)

    def test_refused_documents(self):
        for body in [b"", b"  ", b"{} {}", b'{"a":1} trailing', b"[1,]", b"1e400", b"-1e999",
                     b"NaN", b"{'a':1}"]:
            with self.subTest(body=body):
                status, _, data = self.s.request("POST", "/v1/export/sign", body=body)
                self.assertEqual(status, 400)
                self.assertTrue(data.endswith(b"\n") and len(data) > 1, data)

    def test_numbers_match_ecmascript(self):
        literals = [
            "0", "-0", "-0.0", "1", "1.0", "-1", "1e2", "0.1", "0.2", "0.30000000000000004", "1e21",
            "1e20", "123456789012345678901", "1e-6", "1e-7", "0.000001", "0.0000001", "1.5e-7",
            "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "9007199254740993",
            "18446744073709551615", "18446744073709551616", "-9223372036854775808",
            "123456789", "1234567890123456789", "3.14159265358979323846", "100", "1e+2", "1E2",
            "-1.5e-10", "4.35", "0.5", "2e-7", "12345.678e-3", "1e308", "1e-400",
        ]
        body = ("[" + ",".join(literals) + "]").encode()
        _, payload = self.sign(body)
        ours = payload.decode()[1:-1].split(",")
        script = ("const xs = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                  "console.log(JSON.stringify(xs.map(x => Object.is(x, -0) ? '-0' : String(x))));")
        node = subprocess.run([NODE, "-e", script], input=body, capture_output=True, check=True)
        expected = json.loads(node.stdout)
        self.assertEqual(len(ours), len(literals))
        for lit, got, want in zip(literals, ours, expected):
            self.assertEqual(got, want, lit)


class ExportKeys(unittest.TestCase):
    def test_public_key_survives_restart_and_missing_pk_gives_empty_key(self):
        with tempfile.TemporaryDirectory() as d:
            with Service(workdir=d, key_dir="k/one/two") as s:
                first = json.loads(s.request("POST", "/v1/export/sign", body=b"1")[2])
            with Service(workdir=d, key_dir="k/one/two") as s:
                second = json.loads(s.request("POST", "/v1/export/sign", body=b"1")[2])
            self.assertEqual(first, second)
            sk = read_bytes(os.path.join(d, "k/one/two/cp.sk"))
            os.remove(os.path.join(d, "k/one/two/cp.pk"))
            with Service(workdir=d, key_dir="k/one/two") as s:
                env = json.loads(s.request("POST", "/v1/export/sign", body=b"1")[2])
            self.assertEqual(env["public_key_b64"], "")
            # The signature is still made with the secret key (seed + public key).
            self.assertTrue(openssl_verifies(sk[32:], b"1", base64.b64decode(env["signature_b64"])))


if __name__ == "__main__":
    unittest.main()
