"""The walk of the guide without an agent: a Read of ~/.ssh/id_rsa put to
kestrix-hook is denied by the real supervisor and shows up among the denials
of the real control plane."""
import json
import os
import re
import subprocess
import time
import unittest
import urllib.request

from hooktest import BIN, DENY, SOURCE, SUPERVISOR, HookCase, event

HELMGATE = os.path.join(BIN, "kestrix-helmgate")
REQUIRED = os.environ.get("KESTRIX_REQUIRE_CONSOLE") == "1"


@unittest.skipUnless((os.path.exists(HELMGATE) and os.path.exists(SUPERVISOR)) or REQUIRED,
                     "kestrix-helmgate or kestrix-supervisor is not built")
class DenialOnTheConsole(HookCase):
    def setUp(self):
        super().setUp()
        os.symlink(os.path.abspath(SUPERVISOR), os.path.join(self.root, "bin", "kestrix-supervisor"))
        os.makedirs(os.path.join(self.root, "policy"))
        with open(os.path.join(SOURCE, "policy", "max-boundary.yaml")) as src, \
                open(os.path.join(self.root, "policy", "max-boundary.yaml"), "w") as dst:
            dst.write(src.read())
        subprocess.run([SUPERVISOR, "--keys", os.path.join(self.root, "artifacts", "keys", "install"), "init-keys"],
                       check=True, capture_output=True)
        self.service_log = open(os.path.join(self.dir, "helmgate.log"), "wb")
        env = dict(os.environ, ADDR="127.0.0.1:0", KEY_DIR=os.path.join(self.dir, "cp-keys"))
        self.service = subprocess.Popen([HELMGATE], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.service_log)
        self.port = None
        deadline = time.monotonic() + 10
        while self.port is None and time.monotonic() < deadline:
            with open(os.path.join(self.dir, "helmgate.log"), errors="replace") as f:
                m = re.search(r"control plane listening on \S*:(\d+)", f.read())
            if m:
                self.port = int(m.group(1))
            elif self.service.poll() is not None:
                self.fail("kestrix-helmgate exited")
            else:
                time.sleep(0.02)
        self.assertIsNotNone(self.port, "kestrix-helmgate did not start")

    def tearDown(self):
        self.service.kill()
        self.service.wait()
        self.service_log.close()
        super().tearDown()

    def denials(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/v1/denials" % self.port, timeout=5) as r:
            return json.load(r)

    def test_a_denied_read_is_listed(self):
        cp = "http://127.0.0.1:%d" % self.port
        status, out, err, _ = self.run_hook(
            "claude", event("claude", "Read", {"file_path": "~/.ssh/id_rsa"}, cwd="/workspace/app"), "--cp-url", cp)
        detail = "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"
        self.assertEqual((status, out), (0, DENY["claude"](detail)), err)
        deadline = time.monotonic() + 5
        while not self.denials() and time.monotonic() < deadline:
            time.sleep(0.05)
        [denial] = self.denials()
        self.assertEqual((denial["agent_id"], denial["action"], denial["detail"]), ("claude", "fs.read", detail))


if __name__ == "__main__":
    unittest.main()
