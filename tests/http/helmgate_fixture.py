"""Starts the real kestrix-helmgate for black-box tests.

Each Service runs in a temporary working directory of its own (the service
resolves bin/, policy/ and artifacts/ against it) with ADDR=127.0.0.1:0, and
learns its port from the "listening" log line.
"""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

HELMGATE = os.environ.get("HELMGATE_BIN", "")
BIN_DIR = os.environ.get("KESTRIX_BIN_DIR", "")
SOURCE_DIR = os.environ.get("KESTRIX_SOURCE_DIR", "")

LISTENING = re.compile(r"control plane listening on (\S*):(\d+)")


class Service:
    def __init__(self, workdir=None, env=None, addr="127.0.0.1:0", key_dir="keys"):
        self.owns_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="helmgate-test-")
        self.env = dict(os.environ)
        self.env["ADDR"] = addr
        self.env["KEY_DIR"] = key_dir
        self.env.update(env or {})
        self.proc = None
        self.port = None

    def start(self, expect_listen=True):
        self.out = open(os.path.join(self.workdir, "stdout.log"), "wb")
        self.err = open(os.path.join(self.workdir, "stderr.log"), "wb")
        self.proc = subprocess.Popen([HELMGATE], cwd=self.workdir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        if not expect_listen:
            return self
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            m = LISTENING.search(self.stderr())
            if m:
                self.port = int(m.group(2))
                return self
            if self.proc.poll() is not None:
                raise AssertionError("helmgate exited: " + self.stderr())
            time.sleep(0.02)
        raise AssertionError("helmgate did not start: " + self.stderr())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()

    def cleanup(self):
        self.stop()
        if self.owns_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()

    def stderr(self):
        with open(os.path.join(self.workdir, "stderr.log"), "r", errors="replace") as f:
            return f.read()

    def stdout(self):
        with open(os.path.join(self.workdir, "stdout.log"), "r", errors="replace") as f:
            return f.read()

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def connect(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=30):
        """One request on a new connection: (status, headers as a list, body bytes)."""
        conn = self.connect(timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.getheaders(), res.read()
        finally:
            conn.close()

    def json(self, method, path, body=None, headers=None):
        status, hdrs, data = self.request(method, path, body, headers)
        if status != 200:
            raise AssertionError(f"{method} {path}: {status} {data!r}")
        return json.loads(data)

    def raw(self, data, read_timeout=5):
        """Sends raw bytes on a new connection and returns all bytes until close."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=read_timeout) as s:
            s.sendall(data)
            chunks = []
            try:
                while True:
                    b = s.recv(65536)
                    if not b:
                        break
                    chunks.append(b)
            except socket.timeout:
                pass
            return b"".join(chunks)


def header_values(headers, name):
    return [v for k, v in headers if k.lower() == name.lower()]


def indented(text):
    """The service's JSON layout for a value without HTML-escaped characters."""
    return json.dumps(json.loads(text), indent=2, ensure_ascii=False) + "\n"


def process_gone(pid):
    """True when the process has exited (gone, or a zombie not yet reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
