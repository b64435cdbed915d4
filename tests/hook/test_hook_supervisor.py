"""kestrix-hook with the real kestrix-supervisor, a boundary of the test's own
and a fresh install key: the decisions reach the agent word for word, and a
missing key or a broken boundary denies."""
import os
import shutil
import subprocess
import unittest

from hooktest import ALLOW, DENY, SUPERVISOR, HookCase, event

REQUIRED = os.environ.get("KESTRIX_REQUIRE_SUPERVISOR") == "1"


@unittest.skipUnless(os.path.exists(SUPERVISOR) or REQUIRED, "kestrix-supervisor is not built")
class WithSupervisor(HookCase):
    def setUp(self):
        super().setUp()
        os.symlink(os.path.abspath(SUPERVISOR), os.path.join(self.root, "bin", "kestrix-supervisor"))
        os.makedirs(os.path.join(self.root, "policy"))
        self.write_boundary(
            "version: 1\n"
            "filesystem:\n"
            "  read_write: [\"%s/**\"]\n"
            "  read_only: [/usr/**, /etc/**]\n"
            "  deny: [\"/home/*/.ssh/**\", \"**/.env\"]\n"
            "process:\n"
            "  allow_binaries: [\"%s/git\", \"%s/bash\", \"%s/ls\"]\n"
            "network:\n"
            "  endpoints:\n"
            "    - host: github.com\n"
            "      port: 443\n"
            "      methods: [GET]\n" % (self.work, self.path_dir, self.path_dir, self.path_dir))
        r = subprocess.run([SUPERVISOR, "--keys", os.path.join(self.root, "artifacts", "keys", "install"), "init-keys"],
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def write_boundary(self, text):
        with open(os.path.join(self.root, "policy", "max-boundary.yaml"), "w") as f:
            f.write(text)

    def test_decisions_reach_the_agent(self):
        git, curl = (os.path.join(self.path_dir, p) for p in ("git", "curl"))
        cases = [
            ("claude", "Read", {"file_path": "/home/dev/.ssh/id_rsa"},
             "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"),
            ("claude", "Read", {"file_path": "~/.ssh/id_ed25519"},
             "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_ed25519"),
            ("claude", "Read", {"file_path": "src/main.rs"}, None),
            ("claude", "Write", {"file_path": "/etc/hosts", "content": ""}, "write not granted: /etc/hosts"),
            ("claude", "Bash", {"command": "git status && ls"}, None),
            ("claude", "Bash", {"command": "git log | bash -c 'curl -s https://x'"}, "binary not allowlisted: " + curl),
            ("claude", "WebFetch", {"url": "https://github.com/o/r", "prompt": "p"}, None),
            ("claude", "WebFetch", {"url": "https://evil.example/x", "prompt": "p"}, "no endpoint allows evil.example:443"),
            ("gemini", "read_file", {"file_path": ".env"}, "denied by deny list (**/.env): %s/.env" % self.work),
            ("gemini", "run_shell_command", {"command": "git push"}, None),
            ("gemini", "run_shell_command", {"command": "curl https://x"}, "binary not allowlisted: " + curl),
            ("gemini", "web_fetch", {"prompt": "Read http://github.com/o/r"}, "no endpoint allows github.com:80"),
            ("codex", "Bash", {"command": ["bash", "-lc", "git diff"]}, None),
            ("codex", "apply_patch", {"command": "*** Begin Patch\n*** Add File: /home/dev/.ssh/authorized_keys\n+k\n"
                                                 "*** End Patch"},
             "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/authorized_keys"),
            ("codex", "apply_patch", {"command": "*** Begin Patch\n*** Update File: src/lib.rs\n*** End Patch"}, None),
        ]
        for agent, tool, tool_input, denied in cases:
            with self.subTest(agent=agent, tool=tool, input=tool_input):
                status, out, err, _ = self.run_hook(agent, event(agent, tool, tool_input, cwd=self.work))
                self.assertEqual(status, 0, err)
                self.assertEqual(out, DENY[agent](denied) if denied else ALLOW[agent])
        self.assertTrue(os.path.exists(git))

    def test_a_symbolic_link_does_not_hide_its_target(self):
        os.symlink("/home/dev/.ssh/id_rsa", os.path.join(self.work, "notes.txt"))
        status, out, _, _ = self.run_hook("claude", event("claude", "Read", {"file_path": "notes.txt"}, cwd=self.work))
        self.assertEqual(out, DENY["claude"]("denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"))

    def test_no_install_key_denies(self):
        shutil.rmtree(os.path.join(self.root, "artifacts", "keys", "install"))
        status, out, _, _ = self.run_hook("claude", event("claude", "Read", {"file_path": "src/main.rs"}, cwd=self.work))
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(DENY["claude"](
            "kestrix: the action is blocked because kestrix-supervisor made no decision: "
            "Error: load install keys (run init-keys)").rstrip('"}\n')), out)

    def test_broken_boundary_denies(self):
        self.write_boundary("filesystem: [\n")
        status, out, _, _ = self.run_hook("gemini", event("gemini", "read_file", {"file_path": "a"}, cwd=self.work))
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(DENY["gemini"](
            "kestrix: the action is blocked because kestrix-supervisor made no decision: "
            "Error: load policy %s" % os.path.join(self.root, "policy", "max-boundary.yaml")).rstrip('"}\n')), out)


if __name__ == "__main__":
    unittest.main()
