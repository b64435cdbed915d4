"""The two installers the setup service runs: the sandbox installer behind
POST /v1/setup/protect (bash, 900 s) and the agent hook installer behind
POST /v1/setup/agents (python3, 30 s). The scripts are fakes written by the
tests into a temporary bundle."""
import os
import shutil
import signal
import time
import unittest

from setup_fixture import (HELMGATE, SECRET, Background, SetupService, answer_json, plain_error,
                           process_gone, wait_for)

PROTECT_SCRIPT = "scripts/install_enforcement_plugins.sh"
HOOKS_SCRIPT = "scripts/enable_agent_hooks.py"
PROTECT_MISSING = ("Protection installer is not in this package. Use the Linux bundle on the "
                   "server, then open this page.")
HOOKS_MISSING = "Agent hook installer is not in this package."
# Prints how it was started: its own name, its working directory, one variable.
WHERE = 'echo "$0|$(pwd)|$FOO"\n'


def kill_pid_file(path):
    try:
        with open(path) as f:
            os.kill(int(f.read()), signal.SIGKILL)
    except (OSError, ValueError):
        pass


class InstallerTest(unittest.TestCase):
    def start(self, env=None):
        s = SetupService(env=env)
        self.addCleanup(s.cleanup)
        return s.start()

    def protect(self, s, timeout=30):
        return s.post("/v1/setup/protect", timeout=timeout)


class Protect(InstallerTest):
    def test_missing_installer_answers_424(self):
        s = self.start()
        self.assertEqual(answer_json(self, self.protect(s), 424),
                         {"message": PROTECT_MISSING, "ok": False})
        s.write(PROTECT_SCRIPT, "echo hi\n")
        self.assertEqual(answer_json(self, self.protect(s)), {"ok": True, "output": "hi\n"})
        # A root that does not exist is still the root.
        s2 = self.start(env={"KESTRIX_ROOT": "/does/not/exist"})
        s2.write(PROTECT_SCRIPT, "echo hi\n")
        self.assertEqual(answer_json(self, self.protect(s2), 424)["message"], PROTECT_MISSING)

    def test_outcomes_and_output_tail(self):
        s = self.start(env={"FOO": "bar"})
        cases = [
            ("echo out1; echo err1 >&2; echo out2\n", True, "out1\nerr1\nout2\n"),
            ("echo failing; exit 3\n", False, "failing\n"),
            ("head -c 3000 /dev/zero | tr '\\0' a; head -c 2000 /dev/zero | tr '\\0' b\n",
             True, "b" * 2000),
            # The cut falls inside "é": its second byte becomes U+FFFD.
            ("printf '\\303\\251'; head -c 1999 /dev/zero | tr '\\0' x\n", True,
             "\ufffd" + "x" * 1999),
            ("kill -KILL $$\n", False, ""),
            (WHERE, True, f"{PROTECT_SCRIPT}|{s.workdir}|bar\n"),
        ]
        for script, ok, output in cases:
            with self.subTest(script=script):
                s.write(PROTECT_SCRIPT, script)
                self.assertEqual(answer_json(self, self.protect(s)), {"ok": ok, "output": output})

    def test_bash_missing_is_a_failed_run(self):
        s = self.start(env={"PATH": "/nonexistent"})
        s.write(PROTECT_SCRIPT, "echo hi\n")
        self.assertEqual(answer_json(self, self.protect(s)), {"ok": False, "output": ""})

    def test_script_is_named_from_the_bundle_root(self):
        for kind in ["absolute", "relative"]:
            with self.subTest(root=kind):
                s = SetupService()
                self.addCleanup(s.cleanup)
                bundle = s.path("bundle")
                s.env["KESTRIX_ROOT"] = bundle if kind == "absolute" else "bundle"
                s.start()
                s.write("bundle/" + PROTECT_SCRIPT, WHERE)
                arg = os.path.join(bundle, PROTECT_SCRIPT) if kind == "absolute" else PROTECT_SCRIPT
                self.assertEqual(answer_json(self, self.protect(s)),
                                 {"ok": True, "output": f"{arg}|{bundle}|\n"})

    def test_second_run_is_refused_while_one_runs(self):
        s = self.start()
        s.write(PROTECT_SCRIPT, "touch started\n"
                                "while [ ! -e release ]; do sleep 0.02; done\n"
                                "echo finished\n")
        first = Background(lambda: self.protect(s))
        self.assertTrue(wait_for(lambda: os.path.exists(s.path("started"))))
        self.assertEqual(answer_json(self, self.protect(s), 409),
                         {"message": "Protection installer is already running.", "ok": False})
        # Other requests go on meanwhile.
        answer_json(self, s.post("/v1/setup/plugins", "{}"))
        answer_json(self, s.request("GET", "/healthz"))
        open(s.path("release"), "w").close()
        self.assertEqual(answer_json(self, first.result()), {"ok": True, "output": "finished\n"})
        self.assertEqual(answer_json(self, self.protect(s)), {"ok": True, "output": "finished\n"})

    def test_helper_that_keeps_the_output_open_does_not_hold_the_answer(self):
        s = self.start()
        s.write(PROTECT_SCRIPT, "sleep 300 &\necho $! > helper.pid\necho installed\n")
        self.addCleanup(kill_pid_file, s.path("helper.pid"))
        began = time.monotonic()
        self.assertEqual(answer_json(self, self.protect(s)), {"ok": True, "output": "installed\n"})
        self.assertLess(time.monotonic() - began, 5)

    def test_children_never_see_the_credentials(self):
        s = self.start()
        answer_json(self, s.post("/v1/setup/credentials", {"anthropic_api_key": SECRET}))
        s.write(PROTECT_SCRIPT, "env; cat /proc/$$/environ\n")
        s.write(HOOKS_SCRIPT, "import os\nprint(os.environ)\n")
        out = answer_json(self, self.protect(s))["output"]
        self.assertIn("HOME=", out)
        self.assertNotIn(SECRET, out)
        out = answer_json(self, s.post("/v1/setup/agents", '{"enable": true}'))["output"]
        self.assertIn("HOME", out)
        self.assertNotIn(SECRET, out)


class BundleRoot(InstallerTest):
    """Without KESTRIX_ROOT or a local scripts/enable_agent_hooks.py the bundle
    is looked for beside the executable and one level up."""

    def bundle(self, s, rel, hooks=True):
        if hooks:
            s.write(os.path.join(rel, HOOKS_SCRIPT), "print('hooks')\n")
        s.write(os.path.join(rel, PROTECT_SCRIPT), WHERE)

    def run_from(self, layout, exe_dir):
        s = SetupService()
        self.addCleanup(s.cleanup)
        for rel, hooks in layout:
            self.bundle(s, rel, hooks)
        os.makedirs(s.path(exe_dir), exist_ok=True)
        s.program = s.path(exe_dir, "kestrix-helmgate")
        shutil.copy(HELMGATE, s.program)
        s.start()
        return s, self.protect(s)

    def test_executable_relative_search(self):
        cases = [
            # (bundles as (dir, holds the hooks script), executable's dir, root or None)
            ([("b", True)], "b", "b"),
            ([("b", True)], "b/bin", "b"),
            ([("b", True), ("b/bin", True)], "b/bin", "b/bin"),
            ([("b", False)], "b", None),  # the hooks script is the probe
        ]
        for layout, exe_dir, root in cases:
            with self.subTest(layout=layout, exe=exe_dir):
                s, result = self.run_from(layout, exe_dir)
                if root is None:
                    self.assertEqual(answer_json(self, result, 424)["message"], PROTECT_MISSING)
                    continue
                where = s.path(root)
                self.assertEqual(answer_json(self, result),
                                 {"ok": True,
                                  "output": f"{where}/{PROTECT_SCRIPT}|{where}|\n"})

    def test_working_directory_bundle_wins(self):
        s, result = self.run_from([("b", True), (".", True)], "b")
        self.assertEqual(answer_json(self, result)["output"],
                         f"{PROTECT_SCRIPT}|{s.workdir}|\n")


class Agents(InstallerTest):
    def agents(self, s, body, timeout=30):
        return s.post("/v1/setup/agents", body, timeout=timeout)

    def state(self, s):
        return answer_json(self, s.request("GET", "/v1/setup/protection"))

    def test_missing_installer_answers_424_after_reading_the_body(self):
        s = self.start()
        self.assertEqual(answer_json(self, self.agents(s, "{}"), 424),
                         {"message": HOOKS_MISSING, "ok": False})
        plain_error(self, self.agents(s, ""), 400, "EOF")
        self.assertFalse(os.path.exists(s.path("artifacts")))

    def test_enable_and_disable_store_the_outcome(self):
        s = self.start()
        s.write(HOOKS_SCRIPT, "import os, sys\n"
                              "print('\\n\\n ' + ' '.join(sys.argv) + '|' + os.getcwd() + ' \\n')\n")
        cases = [('{"enable": true}', True, HOOKS_SCRIPT),
                 ("{}", False, HOOKS_SCRIPT + " --disable"),
                 ('{"ENABLE": true, "other": 1}', True, HOOKS_SCRIPT),
                 ("null", False, HOOKS_SCRIPT + " --disable")]
        for body, enabled, argv in cases:
            with self.subTest(body=body):
                self.assertEqual(answer_json(self, self.agents(s, body)),
                                 {"agents_enabled": enabled, "ok": True,
                                  "output": f"{argv}|{s.workdir}"})
                self.assertEqual(self.state(s)["agents_enabled"], enabled)

    def test_failed_run_answers_500_and_keeps_the_flag(self):
        s = self.start()
        s.write(HOOKS_SCRIPT, "print('ok')\n")
        answer_json(self, self.agents(s, '{"enable": true}'))
        cases = [
            ("import sys\nsys.stdout.write('broken hook')\nsys.exit(1)\n",
             "broken hook exit status 1"),
            ("import os, signal\nprint(' half ')\nos.kill(os.getpid(), signal.SIGKILL)\n",
             "half \n signal: killed"),
            ("import sys\nsys.exit(2)\n", "exit status 2"),
        ]
        for script, message in cases:
            with self.subTest(script=script):
                s.write(HOOKS_SCRIPT, script)
                plain_error(self, self.agents(s, "{}"), 500, message)
                self.assertTrue(self.state(s)["agents_enabled"])
        plain_error(self, self.agents(s, '{"enable": 1}'), 400,
                    'field "enable": expected a boolean, got number')

    def test_python_missing_answers_500(self):
        s = self.start(env={"PATH": "/nonexistent"})
        s.write(HOOKS_SCRIPT, "print('ok')\n")
        plain_error(self, self.agents(s, "{}"), 500,
                    'exec: "python3": executable file not found in $PATH')

    def test_hanging_installer_is_killed_with_its_helpers_at_30_seconds(self):
        # With --disable the installer starts a helper that shares its output,
        # prints a line and hangs; enabling finishes at once.
        s = self.start()
        s.write(HOOKS_SCRIPT,
                "import subprocess, sys, time\n"
                "if '--disable' not in sys.argv:\n"
                "    print('enabled')\n"
                "    sys.exit(0)\n"
                "helper = subprocess.Popen(['sleep', '300'])\n"
                "open('helper.pid', 'w').write(str(helper.pid))\n"
                "print('partial', flush=True)\n"
                "time.sleep(300)\n")
        self.addCleanup(kill_pid_file, s.path("helper.pid"))
        began = time.monotonic()
        hanging = Background(lambda: self.agents(s, "{}", timeout=90))
        self.assertTrue(wait_for(lambda: os.path.exists(s.path("helper.pid"))))
        with open(s.path("helper.pid")) as f:
            helper = int(f.read())
        # Runs of the installer queue behind one another.
        queued = Background(lambda: self.agents(s, '{"enable": true}', timeout=90))
        # The rest of the service goes on meanwhile.
        quick = time.monotonic()
        self.assertFalse(self.state(s)["agents_enabled"])
        self.assertLess(time.monotonic() - quick, 2)

        plain_error(self, hanging.result(), 500, "partial\n signal: killed")
        self.assertGreaterEqual(hanging.ended - began, 29.5)
        self.assertLess(hanging.ended - began, 40)
        self.assertTrue(wait_for(lambda: process_gone(helper), 5), "the helper was killed too")
        self.assertEqual(answer_json(self, queued.result()),
                         {"agents_enabled": True, "ok": True, "output": "enabled"})
        self.assertGreaterEqual(queued.ended, hanging.ended)
        self.assertTrue(self.state(s)["agents_enabled"])


if __name__ == "__main__":
    unittest.main()
