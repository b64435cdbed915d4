"""Shared fixtures of the hook tests: a temporary bundle root for kestrix-hook
(with the fake or the real supervisor), stand-in programs on PATH, events in
each agent's format, and a stub control plane that records denial reports."""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("KESTRIX_BIN", os.path.join(HERE, "..", "..", "bin"))
SOURCE = os.environ.get("KESTRIX_SOURCE", os.path.join(HERE, "..", ".."))
HOOK = os.path.join(BIN, "kestrix-hook")
SUPERVISOR = os.path.join(BIN, "kestrix-supervisor")
FAKE_SUPERVISOR = os.path.join(HERE, "fake_supervisor.py")

EVENT_NAME = {"claude": "PreToolUse", "gemini": "BeforeTool", "codex": "PreToolUse"}


def event(agent, tool, tool_input, cwd="/work"):
    """An agent's pre-tool event as its documentation shows it."""
    e = {"session_id": "s1", "transcript_path": "/tmp/t.jsonl", "cwd": cwd,
         "hook_event_name": EVENT_NAME[agent], "tool_name": tool, "tool_input": tool_input}
    if agent == "claude":
        e.update({"permission_mode": "default", "tool_use_id": "toolu_1"})
    elif agent == "gemini":
        e["timestamp"] = "2025-01-01T00:00:00Z"
    else:
        e.update({"permission_mode": "default", "model": "gpt-5", "turn_id": "t1", "tool_use_id": "call_1"})
    return e


def claude_deny(reason):
    return json.dumps({"hookSpecificOutput": {"hookEventName": "PreToolUse", "permissionDecision": "deny",
                                              "permissionDecisionReason": reason}},
                      separators=(",", ":"), ensure_ascii=False) + "\n"


def gemini_deny(reason):
    return json.dumps({"decision": "deny", "reason": reason}, separators=(",", ":"), ensure_ascii=False) + "\n"


DENY = {"claude": claude_deny, "codex": claude_deny, "gemini": gemini_deny}
ALLOW = {"claude": "", "codex": "", "gemini": "{}\n"}


class HookCase(unittest.TestCase):
    """A bundle root in a temporary directory and a PATH of stand-in programs."""

    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="kestrix-hook-"))
        self.root = os.path.join(self.dir, "bundle")
        os.makedirs(os.path.join(self.root, "bin"))
        self.path_dir = os.path.join(self.dir, "path")
        os.makedirs(self.path_dir)
        for name in ("ls", "git", "grep", "cat", "rm", "bash", "curl"):
            self.program(name)
        self.work = os.path.join(self.dir, "work")
        os.makedirs(self.work)
        self.log = os.path.join(self.dir, "supervisor.log")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def program(self, name):
        p = os.path.join(self.path_dir, name)
        with open(p, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(p, 0o755)
        return p

    def use_fake_supervisor(self):
        # The hook runs with a PATH of stand-ins only: name the interpreter in full.
        p = os.path.join(self.root, "bin", "kestrix-supervisor")
        with open(p, "w") as f:
            f.write('#!/bin/sh\nexec "%s" "%s" "$@"\n' % (sys.executable, FAKE_SUPERVISOR))
        os.chmod(p, 0o755)

    def run_hook(self, agent, ev, *args, env=None, timeout=30):
        """Runs kestrix-hook with the event; gives (status, stdout, stderr, seconds)."""
        data = ev if isinstance(ev, (str, bytes)) else json.dumps(ev)
        if isinstance(data, str):
            data = data.encode()
        full_env = {"PATH": self.path_dir, "HOME": "/home/dev", "FAKE_SUPERVISOR_LOG": self.log,
                    "TMPDIR": self.dir}
        full_env.update(env or {})
        argv = [HOOK, "--agent", agent, "--root", self.root, *args] if agent else [HOOK, *args]
        start = time.monotonic()
        r = subprocess.run(argv, input=data, capture_output=True, env=full_env, timeout=timeout)
        return r.returncode, r.stdout.decode(), r.stderr.decode(), time.monotonic() - start

    def supervisor_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def questions(self):
        """The supervisor's arguments after --policy P --keys K, per call."""
        return [c["args"][4:] for c in self.supervisor_calls()]


class StubControlPlane:
    """Records POST /v1/denials bodies; `delay` seconds pass before each answer."""

    def __init__(self, delay=0.0):
        self.posts = []
        self.arrived = threading.Event()
        stub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                stub.posts.append((self.path, json.loads(body)))
                stub.arrived.set()
                time.sleep(delay)
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.end_headers()
                    self.wfile.write(b"{}")
                except OSError:
                    pass  # the hook's reporter gave up waiting: expected with a delay

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
