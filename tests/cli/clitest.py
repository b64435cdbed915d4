"""Shared fixture for the black-box tests: runs the built programs in a
temporary directory and checks Ed25519 signatures with openssl."""
import base64
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("KESTRIX_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "bin"))
SOURCE = os.environ.get("KESTRIX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SUPERVISOR = os.path.join(BIN, "kestrix-supervisor")
DEFAULT_BOUNDARY = os.path.join(SOURCE, "policy", "max-boundary.yaml")


def openssl_verify(public_key: bytes, payload: bytes, signature: bytes) -> bool:
    """Verifies a raw Ed25519 signature with openssl, independently of our code."""
    with tempfile.TemporaryDirectory() as d:
        der = bytes.fromhex("302a300506032b6570032100") + public_key
        paths = {}
        for name, data in (("pk.der", der), ("payload", payload), ("sig", signature)):
            paths[name] = os.path.join(d, name)
            with open(paths[name], "wb") as f:
                f.write(data)
        r = subprocess.run(
            ["openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", paths["pk.der"],
             "-rawin", "-in", paths["payload"], "-sigfile", paths["sig"]],
            capture_output=True)
        return r.returncode == 0


class SupervisorCase(unittest.TestCase):
    """A temporary working directory with the default boundary and, once
    init_keys() ran, an install key under keys/install."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kestrix-cli-")
        os.makedirs(os.path.join(self.dir, "policy"))
        shutil.copy(DEFAULT_BOUNDARY, os.path.join(self.dir, "policy", "max-boundary.yaml"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data, mode="w"):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, mode) as f:
            f.write(data)
        return p

    def run_sv(self, *args, stdout=subprocess.PIPE):
        r = subprocess.run([SUPERVISOR, *args], cwd=self.dir, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=60)
        out = r.stdout.decode() if r.stdout is not None else ""
        return r.returncode, out, r.stderr.decode()

    def init_keys(self, keys="keys/install"):
        code, out, err = self.run_sv("--keys", keys, "init-keys")
        self.assertEqual(code, 0, err)
        return out
