"""A temporary bundle for black-box tests of the setup service.

Builds on tests/http/helmgate_fixture.py: the service runs in a working
directory of its own with an environment scrubbed of the setup variables;
HOME points inside that directory and PATH holds a directory for fake
programs ("fakebin") before the system's. Tests write the bundle's installer
scripts and a fake scrivet themselves.
"""
import json
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))

import helmgate_fixture  # noqa: E402
from helmgate_fixture import (BIN_DIR, HELMGATE, SOURCE_DIR, Service, process_gone,  # noqa: E402,F401
                              header_values, read_bytes)

SCRUBBED = ["KESTRIX_ROOT", "KESTRIX_SETUP_DIR", "KESTRIX_SSE_BYPASS_OK", "HOME"]
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"
TOLLGATE = os.environ.get("TOLLGATE_BIN") or os.path.join(BIN_DIR, "tollgate")

# A secret that must never show anywhere but in the credentials file.
SECRET = "sk-ant-TOPSECRET-0123456789"


def isolated_program(directory):
    """A hard link (or copy) of kestrix-helmgate in `directory`: the service
    looks for its bundle beside its own executable, and the checkout it was
    built in is a bundle with the real installers, which a test must never run."""
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, "kestrix-helmgate")
    try:
        os.link(HELMGATE, target)
    except OSError:
        shutil.copy2(HELMGATE, target)
    return target


class SetupService(Service):
    """`program`: another copy of kestrix-helmgate to start (for the search
    beside the executable); by default one in the working directory's
    "isolated" folder, so no test finds the checkout's own scripts."""

    def __init__(self, env=None, workdir=None, program=None):
        super().__init__(workdir=workdir)
        self.program = program or isolated_program(self.path("isolated"))
        for name in SCRUBBED:
            self.env.pop(name, None)
        self.env["HOME"] = self.path("home")
        self.env["PATH"] = self.path("fakebin") + ":" + SYSTEM_PATH
        self.env.update(env or {})
        os.makedirs(self.path("home"), exist_ok=True)
        os.makedirs(self.path("fakebin"), exist_ok=True)

    def start(self, expect_listen=True):
        if self.program is None:
            return super().start(expect_listen)
        # The base class starts the program named in its module.
        saved = helmgate_fixture.HELMGATE
        helmgate_fixture.HELMGATE = self.program
        try:
            return super().start(expect_listen)
        finally:
            helmgate_fixture.HELMGATE = saved

    def write(self, rel, text, mode=0o644):
        """Writes a file under the working directory (parents made)."""
        path = self.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        os.chmod(path, mode)
        return path

    def post(self, path, body=b"", timeout=30):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        return self.request("POST", path, body=body, timeout=timeout)

    def logs(self):
        return self.stdout() + self.stderr()


def answer_json(test, result, status=200):
    """Checks status and Content-Type of a JSON answer and returns its value."""
    code, headers, body = result
    test.assertEqual(code, status, body)
    test.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
    test.assertTrue(body.endswith(b"\n"), body)
    return json.loads(body)


def plain_error(test, result, status, message):
    code, headers, body = result
    test.assertEqual((code, body), (status, message.encode() + b"\n"))
    test.assertEqual(header_values(headers, "Content-Type"), ["text/plain; charset=utf-8"])
    test.assertEqual(header_values(headers, "X-Content-Type-Options"), ["nosniff"])


def file_mode(path):
    return os.stat(path).st_mode & 0o7777


def wait_for(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


class Background:
    """Runs fn() on a thread; result() waits for it and returns its value
    (with the time it ended)."""

    def __init__(self, fn):
        self._value = None
        self._error = None
        self.ended = None

        def run():
            try:
                self._value = fn()
            except BaseException as e:  # re-raised in result()
                self._error = e
            self.ended = time.monotonic()

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()

    def result(self, timeout=120):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise AssertionError("background request did not end")
        if self._error:
            raise self._error
        return self._value
