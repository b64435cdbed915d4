"""scripts/install_enforcement_plugins.sh with stand-in programs: what it
finds, what it installs (through fake apt-get and npm, never for real), and
the status file the setup page reads."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from hooktest import SOURCE, SUPERVISOR

SCRIPT = os.path.join(SOURCE, "scripts", "install_enforcement_plugins.sh")
IDS = ["ostrane", "bubblewrap", "srt", "landrun", "nono", "nvidia-sentry"]


class PluginInstaller(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="kestrix-plugins-"))
        self.bundle = os.path.join(self.dir, "bundle")
        self.tools = os.path.join(self.dir, "tools")  # where sandbox programs appear
        self.fakes = os.path.join(self.dir, "fakes")
        self.sys = os.path.join(self.dir, "sys")
        self.log = os.path.join(self.dir, "calls.log")
        for d in (self.bundle, self.tools, self.fakes, self.sys):
            os.makedirs(d)
        self.apt = self.script(self.fakes, "apt-get", """
echo "apt-get $*" >> "$LOG"
[ "${FAIL_APT:-}" = 1 ] && exit 100
if [ "$1" = install ]; then
  for p in "$@"; do
    case "$p" in
      bubblewrap) printf '#!/bin/sh\\n[ "$1" = --version ] && echo "bubblewrap 0.8.0"\\nexit 0\\n' > "$TOOLS/bwrap";;
      socat) echo '#!/bin/sh' > "$TOOLS/socat";;
      ripgrep) echo '#!/bin/sh' > "$TOOLS/rg";;
    esac
  done
  chmod +x "$TOOLS"/*
fi""")
        self.npm = self.script(self.fakes, "npm", """
echo "npm $*" >> "$LOG"
printf '#!/bin/sh\\necho 0.0.83\\n' > "$TOOLS/srt"; chmod +x "$TOOLS/srt" """)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def script(self, directory, name, body):
        p = os.path.join(directory, name)
        with open(p, "w") as f:
            f.write("#!/bin/sh\n" + body.strip() + "\n")
        os.chmod(p, 0o755)
        return p

    def run_script(self, *args, probe_only=False, env=None):
        full_env = dict(os.environ)
        full_env.update({"KESTRIX_APT": self.apt, "KESTRIX_NPM": self.npm, "KESTRIX_PLUGIN_PATH": self.tools,
                         "KESTRIX_LSPCI": os.path.join(self.fakes, "no-lspci"), "KESTRIX_SYSFS": self.sys,
                         "LOG": self.log, "TOOLS": self.tools})
        full_env.pop("KESTRIX_PLUGINS_PROBE_ONLY", None)
        if probe_only:
            full_env["KESTRIX_PLUGINS_PROBE_ONLY"] = "1"
        full_env.update(env or {})
        r = subprocess.run(["bash", SCRIPT, *args], cwd=self.bundle, capture_output=True, text=True,
                           env=full_env, timeout=120)
        return r.returncode, r.stdout + r.stderr

    def status(self):
        with open(os.path.join(self.bundle, "artifacts", "plugins", "status.json")) as f:
            return json.load(f)

    def available(self):
        return {p["id"]: p["available"] for p in self.status()["plugins"]}

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def test_probe_only_writes_a_status_file_and_installs_nothing(self):
        status, out = self.run_script(probe_only=True)
        self.assertEqual(status, 0, out)
        doc = self.status()
        self.assertEqual([p["id"] for p in doc["plugins"]], IDS)
        for p in doc["plugins"]:
            self.assertIs(p["available"], False)
            self.assertIsInstance(p["detail"], str)
            self.assertTrue(p["detail"])
        self.assertIs(doc["probe_only"], True)
        self.assertRegex(doc["probed_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(self.calls(), [])
        self.assertEqual(os.listdir(os.path.join(self.bundle, "artifacts", "plugins")), ["status.json"])
        self.assertIn("[off] landrun", out)
        self.assertIn("Status written to artifacts/plugins/status.json", out)
        # The same through the command-line switch.
        self.assertEqual(self.run_script("--probe-only")[0], 0)
        self.assertEqual(self.calls(), [])

    def test_finds_what_is_there(self):
        self.script(self.tools, "bwrap", '[ "$1" = --version ] && echo "bubblewrap 0.8.0"; exit 0')
        self.script(self.tools, "srt", "echo 0.0.83")
        self.script(self.tools, "landrun", "echo landrun 0.1.14")
        status, out = self.run_script(probe_only=True)
        self.assertEqual(status, 0, out)
        self.assertEqual(self.available(), {"ostrane": False, "bubblewrap": True, "srt": True, "landrun": True,
                                            "nono": False, "nvidia-sentry": False})
        details = {p["id"]: p["detail"] for p in self.status()["plugins"]}
        self.assertEqual(details["bubblewrap"], "bubblewrap 0.8.0 at %s/bwrap" % self.tools)
        self.assertEqual(details["srt"], "srt 0.0.83 at %s/srt" % self.tools)

    def test_a_bubblewrap_that_cannot_sandbox_is_not_available(self):
        self.script(self.tools, "bwrap", '[ "$1" = --version ] && exit 0; echo "bwrap: No permissions to create new namespace"; exit 1')
        self.script(self.tools, "srt", "echo 0.0.83")
        status, out = self.run_script(probe_only=True)
        self.assertEqual(status, 0, out)
        details = {p["id"]: p["detail"] for p in self.status()["plugins"]}
        self.assertFalse(self.available()["bubblewrap"])
        self.assertIn("cannot make a sandbox here: bwrap: No permissions", details["bubblewrap"])
        self.assertFalse(self.available()["srt"])
        self.assertIn("needs a working bubblewrap", details["srt"])

    def test_bluefield_makes_sentry_available(self):
        lspci = self.script(self.fakes, "lspci", 'echo "03:00.0 Ethernet controller: Mellanox Technologies MT42822 '
                                                 'BlueField-2 integrated ConnectX-6 Dx network controller"')
        self.run_script(probe_only=True, env={"KESTRIX_LSPCI": lspci})
        self.assertTrue(self.available()["nvidia-sentry"])
        # Without lspci: the device ids in sysfs.
        dev = os.path.join(self.sys, "class", "infiniband", "mlx5_0", "device")
        os.makedirs(dev)
        for name, value in (("vendor", "0x15b3"), ("device", "0xa2d6")):
            with open(os.path.join(dev, name), "w") as f:
                f.write(value + "\n")
        self.run_script(probe_only=True)
        self.assertTrue(self.available()["nvidia-sentry"])
        with open(os.path.join(dev, "device"), "w") as f:
            f.write("0x1017\n")  # a ConnectX-5, not a BlueField
        self.run_script(probe_only=True)
        self.assertFalse(self.available()["nvidia-sentry"])

    @unittest.skipUnless(os.geteuid() == 0, "installs run as root")
    def test_installs_what_debian_and_npm_offer(self):
        status, out = self.run_script()
        self.assertEqual(status, 0, out)
        self.assertEqual(self.calls(), [
            "apt-get update -qq",
            "apt-get install -y -qq --no-install-recommends bubblewrap socat ripgrep",
            "npm install -g --no-audit --no-fund @anthropic-ai/sandbox-runtime",
        ])
        self.assertTrue(self.available()["bubblewrap"])
        self.assertTrue(self.available()["srt"])
        self.assertFalse(self.available()["landrun"])  # offered by neither: not a failure
        self.assertIs(self.status()["install_ok"], True)
        self.assertIn("Installed: bubblewrap socat ripgrep srt", out)
        # Nothing is missing that could be installed: a second run installs nothing.
        os.unlink(self.log)
        self.assertEqual(self.run_script()[0], 0)
        self.assertEqual(self.calls(), [])

    @unittest.skipUnless(os.geteuid() == 0, "installs run as root")
    def test_a_failed_install_exits_1_and_still_writes_the_status(self):
        status, out = self.run_script(env={"FAIL_APT": "1"})
        self.assertEqual(status, 1, out)
        self.assertIn("Could not install: bubblewrap socat ripgrep", out)
        self.assertIs(self.status()["install_ok"], False)
        self.assertFalse(self.available()["bubblewrap"])

    @unittest.skipUnless(os.path.exists(SUPERVISOR), "kestrix-supervisor is not built")
    def test_the_supervisor_gets_its_install_key(self):
        os.makedirs(os.path.join(self.bundle, "bin"))
        os.symlink(os.path.abspath(SUPERVISOR), os.path.join(self.bundle, "bin", "kestrix-supervisor"))
        self.run_script(probe_only=True)
        self.assertFalse(self.available()["ostrane"])
        self.assertFalse(os.path.exists(os.path.join(self.bundle, "artifacts", "keys", "install")))
        self.script(self.tools, "bwrap", "exit 0")
        self.script(self.tools, "srt", "echo 1")
        status, out = self.run_script()
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.exists(os.path.join(self.bundle, "artifacts", "keys", "install", "ed25519.sk")))
        self.assertTrue(self.available()["ostrane"])


if __name__ == "__main__":
    unittest.main()
