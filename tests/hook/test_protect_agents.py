""""Yes, protect agents" end to end: the control plane runs the bundle's real
agent hook installer against a temporary HOME, the hook it installs into
Claude Code's settings denies a read of an SSH key through the real
supervisor, the denial reaches the control plane, and "No" removes the hook."""
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import time
import unittest
import urllib.request

from hooktest import BIN, DENY, HOOK, SOURCE, SUPERVISOR, HookCase, event

HELMGATE = os.path.join(BIN, "kestrix-helmgate")
REQUIRED = os.environ.get("KESTRIX_REQUIRE_CONSOLE") == "1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(all(os.path.exists(p) for p in (HELMGATE, SUPERVISOR, HOOK)) or REQUIRED,
                     "the programs are not built")
class ProtectAgents(HookCase):
    def setUp(self):
        super().setUp()
        # The bundle: the programs, the boundary, the installer script and an
        # install key; the service is started from it, so it is its own root.
        for name in ("kestrix-supervisor", "kestrix-hook"):
            os.symlink(os.path.abspath(os.path.join(BIN, name)), os.path.join(self.root, "bin", name))
        os.makedirs(os.path.join(self.root, "policy"))
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "policy", "max-boundary.yaml"), os.path.join(self.root, "policy"))
        shutil.copy(os.path.join(SOURCE, "scripts", "enable_agent_hooks.py"), os.path.join(self.root, "scripts"))
        subprocess.run([SUPERVISOR, "--keys", os.path.join(self.root, "artifacts", "keys", "install"),
                        "init-keys"], check=True, capture_output=True)
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.port = free_port()
        env = dict(os.environ, ADDR="127.0.0.1:%d" % self.port, KEY_DIR=os.path.join(self.dir, "cp-keys"),
                   HOME=self.home, KESTRIX_SETUP_DIR=os.path.join(self.dir, "setup"))
        for name in ("KESTRIX_ROOT", "KESTRIX_CP_URL"):
            env.pop(name, None)
        self.service_log = open(os.path.join(self.dir, "helmgate.log"), "wb")
        self.service = subprocess.Popen([HELMGATE], cwd=self.root, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.service_log)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(os.path.join(self.dir, "helmgate.log"), errors="replace") as f:
                if re.search(r"control plane listening on", f.read()):
                    break
            if self.service.poll() is not None:
                self.fail("kestrix-helmgate exited")
            time.sleep(0.02)

    def tearDown(self):
        self.service.kill()
        self.service.wait()
        self.service_log.close()
        super().tearDown()

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.load(r)

    def claude_hooks(self):
        path = os.path.join(self.home, ".claude", "settings.json")
        if not os.path.exists(path):  # "No" removes the file the install created
            return []
        with open(path) as f:
            settings = json.load(f)
        return [h for group in settings.get("hooks", {}).get("PreToolUse", []) for h in group.get("hooks", [])]

    def test_yes_installs_a_hook_that_denies_and_reports_and_no_removes_it(self):
        answer = self.call("POST", "/v1/setup/agents", {"enable": True})
        self.assertEqual((answer["ok"], answer["agents_enabled"]), (True, True))
        self.assertIn("Codex", answer["output"])
        self.assertEqual(self.call("GET", "/v1/setup/protection"),
                         {"agents_enabled": True, "plugins_declined": False})

        [hook] = self.claude_hooks()
        argv = shlex.split(hook["command"])
        self.assertEqual(os.path.realpath(argv[0]), os.path.realpath(HOOK))
        self.assertIn("--cp-url", argv)
        r = subprocess.run(argv, input=json.dumps(event("claude", "Read", {"file_path": "/home/dev/.ssh/id_rsa"},
                                                         cwd=self.work)),
                           capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, HOME=self.home))
        detail = "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"
        self.assertEqual((r.returncode, r.stdout), (0, DENY["claude"](detail)), r.stderr)
        deadline = time.monotonic() + 5
        denials = []
        while not denials and time.monotonic() < deadline:
            denials = self.call("GET", "/v1/denials")
            time.sleep(0.05)
        self.assertEqual([(d["agent_id"], d["action"], d["detail"]) for d in denials],
                         [("claude", "fs.read", detail)])

        answer = self.call("POST", "/v1/setup/agents", {"enable": False})
        self.assertEqual((answer["ok"], answer["agents_enabled"]), (True, False))
        self.assertEqual(self.claude_hooks(), [])
        self.assertEqual(self.call("GET", "/v1/setup/protection")["agents_enabled"], False)


if __name__ == "__main__":
    unittest.main()
