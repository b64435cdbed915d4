"""scripts/enable_agent_hooks.py against a temporary HOME: install, install
again, remove, other settings kept, broken files left alone."""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from hooktest import HOOK as BUILT_HOOK, SOURCE

FILES = {"claude": ".claude/settings.json", "gemini": ".gemini/settings.json", "codex": ".codex/hooks.json"}
EVENTS = {"claude": "PreToolUse", "gemini": "BeforeTool", "codex": "PreToolUse"}


class Installer(unittest.TestCase):
    """A bundle (the script and the built hook) and a HOME, both temporary."""

    def setUp(self):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="kestrix-installer-"))
        self.home = os.path.join(self.tmp, "home")
        self.root = os.path.join(self.tmp, "bundle")
        os.makedirs(self.home)
        os.makedirs(os.path.join(self.root, "scripts"))
        os.makedirs(os.path.join(self.root, "bin"))
        self.script = os.path.join(self.root, "scripts", "enable_agent_hooks.py")
        shutil.copy(os.path.join(SOURCE, "scripts", "enable_agent_hooks.py"), self.script)
        self.hook = os.path.join(self.root, "bin", "kestrix-hook")
        os.symlink(os.path.abspath(BUILT_HOOK), self.hook)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_script(self, *args, env=None):
        full_env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        full_env.update(env or {})
        r = subprocess.run([sys.executable, self.script, *args], capture_output=True, text=True, env=full_env,
                           cwd=self.root, timeout=30)
        return r.returncode, r.stdout + r.stderr

    def path(self, agent):
        return os.path.join(self.home, FILES[agent])

    def read(self, agent):
        with open(self.path(agent)) as f:
            return json.load(f)

    def write(self, agent, data, mode=0o600):
        p = self.path(agent)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(data if isinstance(data, str) else json.dumps(data, indent=4))
        os.chmod(p, mode)
        return p

    def snapshot(self):
        """Every file under HOME with its bytes and mode."""
        out = {}
        for dirpath, _, names in os.walk(self.home):
            for n in names:
                p = os.path.join(dirpath, n)
                with open(p, "rb") as f:
                    out[os.path.relpath(p, self.home)] = (f.read(), stat.S_IMODE(os.stat(p).st_mode))
        return out

    def ours(self, agent, data=None):
        data = data if data is not None else self.read(agent)
        return [h for g in data["hooks"][EVENTS[agent]] for h in g.get("hooks", [])
                if "kestrix-hook" in h.get("command", "")]

    def test_install_into_an_empty_home(self):
        status, out = self.run_script(env={"ADDR": ":9090"})
        self.assertEqual(status, 0, out)
        for agent in FILES:
            with self.subTest(agent=agent):
                st = os.stat(self.path(agent))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.path(agent))).st_mode), 0o700)
                data = self.read(agent)
                [group] = data["hooks"][EVENTS[agent]]
                [entry] = group["hooks"]
                self.assertEqual(entry["type"], "command")
                self.assertEqual(entry["command"], "%s --agent %s --root %s --cp-url http://127.0.0.1:9090"
                                 % (self.hook, agent, self.root))
        self.assertEqual(self.read("claude")["hooks"]["PreToolUse"][0]["matcher"],
                         "^(Read|Write|Edit|MultiEdit|NotebookEdit|Grep|Glob|LS|Bash|WebFetch)$")
        self.assertEqual(self.read("claude")["hooks"]["PreToolUse"][0]["hooks"][0]["timeout"], 30)
        self.assertEqual(self.read("gemini")["hooksConfig"], {"enabled": True})
        self.assertEqual(self.read("gemini")["hooks"]["BeforeTool"][0]["hooks"][0]["timeout"], 30000)
        self.assertIn("run_shell_command", self.read("gemini")["hooks"]["BeforeTool"][0]["matcher"])
        self.assertEqual(self.read("codex")["hooks"]["PreToolUse"][0]["matcher"], "^(Bash|apply_patch)$")
        self.assertIn("Codex asks once to trust the hook", out)
        self.assertLessEqual(len(out.splitlines()), 8)

    def test_the_installed_command_runs_the_hook(self):
        self.run_script(env={"KESTRIX_CP_URL": ""})
        command = self.ours("claude")[0]["command"]
        self.assertNotIn("--cp-url", command)
        r = subprocess.run(["/bin/sh", "-c", command], input="not json", capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        self.assertIn('"permissionDecision":"deny"', r.stdout)

    def test_install_twice_changes_nothing(self):
        self.write("claude", {"model": "opus"})
        self.assertEqual(self.run_script()[0], 0)
        before = self.snapshot()
        status, out = self.run_script()
        self.assertEqual(status, 0, out)
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(out.count("already in place"), 3)
        for agent in FILES:
            self.assertEqual(len(self.ours(agent)), 1)

    def test_foreign_settings_are_kept_and_disable_restores_them(self):
        claude = {"model": "opus", "permissions": {"allow": ["Bash(npm test)"]},
                  "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "lint.sh"}]}],
                            "Stop": [{"hooks": [{"type": "command", "command": "notify"}]}]},
                  "unicode": "caf\u00e9 \u2014 ok"}
        gemini = {"theme": "Default", "hooksConfig": {"enabled": False, "disabled": ["x"]},
                  "hooks": {"AfterTool": [{"matcher": "*", "hooks": [{"type": "command", "command": "log"}]}]}}
        codex = {"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "hello"}]}]}}
        self.write("claude", claude, mode=0o640)
        self.write("gemini", gemini)
        self.write("codex", codex)

        status, out = self.run_script()
        self.assertEqual(status, 0, out)
        after = self.read("claude")
        self.assertEqual(after["model"], "opus")
        self.assertEqual(after["unicode"], claude["unicode"])
        self.assertEqual(after["hooks"]["PreToolUse"][0], claude["hooks"]["PreToolUse"][0])
        self.assertEqual(after["hooks"]["Stop"], claude["hooks"]["Stop"])
        self.assertEqual(len(self.ours("claude")), 1)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("claude")).st_mode), 0o640)
        self.assertEqual(self.read("gemini")["hooksConfig"], {"enabled": True, "disabled": ["x"]})
        self.assertEqual(self.read("gemini")["hooks"]["AfterTool"], gemini["hooks"]["AfterTool"])
        self.assertEqual(self.read("codex")["hooks"]["SessionStart"], codex["hooks"]["SessionStart"])
        for agent in FILES:  # a copy of each file as it was
            [b] = glob.glob(self.path(agent) + ".kestrix-backup-*")
            with open(b) as f:
                self.assertEqual(json.load(f), {"claude": claude, "gemini": gemini, "codex": codex}[agent])
            self.assertEqual(stat.S_IMODE(os.stat(b).st_mode), 0o600)

        status, out = self.run_script("--disable")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("claude"), claude)
        self.assertEqual(self.read("gemini"), gemini)  # the switch is off again
        self.assertEqual(self.read("codex"), codex)
        self.assertEqual(out.count("hook removed from"), 3)

    def test_disable_after_a_fresh_install_removes_everything_it_made(self):
        before = self.snapshot()
        self.run_script()
        status, out = self.run_script("--disable")
        self.assertEqual(status, 0, out)
        for agent in FILES:
            self.assertFalse(os.path.exists(os.path.dirname(self.path(agent))), agent)
        left = {k for k in self.snapshot() if not k.startswith(".kestrix/")}
        self.assertEqual(left, set(before))
        status, out = self.run_script("--disable")  # nothing left to remove
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count("nothing to remove"), 3)

    def test_a_moved_bundle_replaces_the_old_entry(self):
        self.write("claude", {"hooks": {"PreToolUse": [
            {"matcher": "Bash", "hooks": [{"type": "command", "command": "'/old/place/bin/kestrix-hook' --agent claude "
                                                                           "--root /old/place"},
                                          {"type": "command", "command": "mine.sh"}]}]}})
        status, out = self.run_script()
        self.assertEqual(status, 0, out)
        self.assertIn("hook updated", out)
        [entry] = self.ours("claude")
        self.assertTrue(entry["command"].startswith(self.hook))
        self.assertEqual(self.read("claude")["hooks"]["PreToolUse"][0],
                         {"matcher": "Bash", "hooks": [{"type": "command", "command": "mine.sh"}]})

    def test_broken_files_are_left_untouched(self):
        cases = [  # (agent, text, message, unreadable even for --disable)
            ("claude", '{"model": "opus",,}', "is not valid JSON (line 1, column 18", True),
            ("gemini", '{\n  // comments are not JSON\n  "theme": "x"\n}\n', "is not valid JSON (line 2", True),
            ("codex", "[1, 2]", "does not hold a JSON object", True),
            ("claude", '{"hooks": []}', '"hooks" is not an object', False),
            ("gemini", '{"hooks": {"BeforeTool": {}}}', '"hooks.BeforeTool" is not a list', False),
            ("gemini", '{"hooksConfig": true}', '"hooksConfig" is not an object', False),
        ]
        for agent, text, says, unreadable in cases:
            with self.subTest(agent=agent, text=text):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.write(agent, text)
                before = self.snapshot()
                status, out = self.run_script()
                self.assertNotEqual(status, 0)
                self.assertIn("~/" + FILES[agent], out)
                self.assertIn(says, out)
                self.assertIn("nothing was changed", out)
                self.assertEqual({k: v for k, v in self.snapshot().items() if not k.startswith(".kestrix/")}, before)
                # --disable finds nothing of ours there, and says so when it cannot read the file.
                status, out = self.run_script("--disable")
                self.assertEqual(status != 0, unreadable, out)
                self.assertEqual({k: v for k, v in self.snapshot().items() if not k.startswith(".kestrix/")}, before)

    def test_a_linked_settings_file_stays_linked(self):
        real = os.path.join(self.home, "dotfiles", "claude.json")
        os.makedirs(os.path.dirname(real))
        with open(real, "w") as f:
            json.dump({"model": "opus"}, f)
        os.makedirs(os.path.join(self.home, ".claude"))
        os.symlink(real, self.path("claude"))
        self.assertEqual(self.run_script()[0], 0)
        self.assertTrue(os.path.islink(self.path("claude")))
        with open(real) as f:
            self.assertEqual(len(self.ours("claude", json.load(f))), 1)

    def test_without_the_hook_program_nothing_is_installed(self):
        os.unlink(self.hook)
        status, out = self.run_script()
        self.assertEqual(status, 1)
        self.assertIn("bin/kestrix-hook is missing", out)
        self.assertFalse(os.path.exists(self.path("claude")))

    def test_home_must_be_set(self):
        status, out = self.run_script(env={"HOME": ""})
        self.assertEqual(status, 1)
        self.assertIn("HOME", out)


if __name__ == "__main__":
    unittest.main()
