"""The setup service's state endpoints: platform, protection flags, plugin
status, credentials and the setup page, against the real service."""
import json
import os
import threading
import unittest

from setup_fixture import (SECRET, SOURCE_DIR, SetupService, answer_json, file_mode,
                           header_values, plain_error, read_bytes)

PROTECTION = "artifacts/setup/protection.json"
CREDENTIALS = "artifacts/setup/credentials.json"
NO_FLAGS = {"anthropic_api_key": False, "github_token": False, "openai_api_key": False}


def setUpModule():
    global _old_umask
    _old_umask = os.umask(0o022)  # the service inherits it


def tearDownModule():
    os.umask(_old_umask)


class SetupTestCase(unittest.TestCase):
    env = None

    def setUp(self):
        self.s = SetupService(env=self.env).start()

    def tearDown(self):
        self.s.cleanup()


class Routes(SetupTestCase):
    def test_setup_routes_and_their_methods(self):
        routes = [("GET", "/setup"), ("GET", "/v1/setup/platform"),
                  ("GET", "/v1/setup/protection"), ("POST", "/v1/setup/plugins"),
                  ("POST", "/v1/setup/agents"), ("POST", "/v1/setup/protect"),
                  ("POST", "/v1/skills/scan"), ("GET", "/v1/plugins"),
                  ("GET", "/v1/sse-bypass/check")]
        for method, path in routes:
            with self.subTest(path=path):
                other = "POST" if method == "GET" else "GET"
                status, headers, _ = self.s.request(other, path)
                self.assertEqual(status, 405)
                self.assertEqual(header_values(headers, "Allow"), [method])
        status, headers, _ = self.s.request("PUT", "/v1/setup/credentials")
        self.assertEqual((status, header_values(headers, "Allow")), (405, ["GET", "POST"]))

    def test_setup_page_is_served_byte_for_byte(self):
        status, headers, body = self.s.request("GET", "/setup")
        self.assertEqual(status, 200)
        self.assertEqual(header_values(headers, "Content-Type"), ["text/html; charset=utf-8"])
        self.assertEqual(body, read_bytes(os.path.join(SOURCE_DIR, "src/helmgate/pages/setup.html")))

    def test_platform(self):
        status, headers, body = self.s.request("GET", "/v1/setup/platform")
        self.assertEqual(status, 200)
        self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
        self.assertEqual(body, b'{\n  "arch": "amd64",\n  "os": "linux",\n  "summary": "Linux. '
                               b'Protection can run on this computer. Open this page in a browser; '
                               b'there is nothing else to operate."\n}\n')


class Protection(SetupTestCase):
    def state(self):
        return answer_json(self, self.s.request("GET", "/v1/setup/protection"))

    def test_defaults_without_a_file_and_none_is_made(self):
        status, _, body = self.s.request("GET", "/v1/setup/protection")
        self.assertEqual((status, body),
                         (200, b'{\n  "agents_enabled": false,\n  "plugins_declined": false\n}\n'))
        self.assertFalse(os.path.exists(self.s.path("artifacts")))

    def test_plugin_choice_is_stored_whole_with_private_modes(self):
        self.assertEqual(answer_json(self, self.s.post("/v1/setup/plugins", "{}")),
                         {"agents_enabled": False, "plugins_declined": True})
        path = self.s.path(PROTECTION)
        self.assertEqual(read_bytes(path),
                         b'{\n  "agents_enabled": false,\n  "plugins_declined": true\n}')
        self.assertEqual(file_mode(path), 0o600)
        self.assertEqual(file_mode(self.s.path("artifacts/setup")), 0o700)
        self.assertEqual(file_mode(self.s.path("artifacts")), 0o700)
        self.assertEqual(self.state(), {"agents_enabled": False, "plugins_declined": True})
        cases = [('{"install": true}', False), ("null", True), ('{"INSTALL": true}', False),
                 ('{"install": null}', True), ('{"install": true} trailing', False)]
        for body, declined in cases:
            with self.subTest(body=body):
                got = answer_json(self, self.s.post("/v1/setup/plugins", body))
                self.assertEqual(got["plugins_declined"], declined)
                self.assertEqual(self.state()["plugins_declined"], declined)
        self.assertEqual(os.listdir(self.s.path("artifacts/setup")), ["protection.json"])

    def test_bad_bodies_are_refused_and_change_nothing(self):
        cases = [(b"", "EOF"), (b"  \n", "EOF"),
                 (b'{"install": "yes"}', 'field "install": expected a boolean, got string'),
                 (b"[true]", "expected a JSON object, got array")]
        for body, message in cases:
            with self.subTest(body=body):
                plain_error(self, self.s.post("/v1/setup/plugins", body), 400, message)
        status, _, text = self.s.post("/v1/setup/plugins", b"{")
        self.assertEqual(status, 400)
        self.assertIn(b"unexpected end of input", text)
        self.assertFalse(os.path.exists(self.s.path("artifacts")))

    def test_broken_files_read_as_defaults_and_are_replaced_whole(self):
        path = self.s.write(PROTECTION, '{"agents_enabled": "yes", "plugins_declined": true, '
                                        '"other": [1]}')
        self.assertEqual(self.state(), {"agents_enabled": False, "plugins_declined": True})
        for broken in ["", "not json", "[1]", '{"plugins_declined": true']:
            with self.subTest(broken=broken):
                self.s.write(PROTECTION, broken)
                self.assertEqual(self.state(), {"agents_enabled": False, "plugins_declined": False})
        answer_json(self, self.s.post("/v1/setup/plugins", '{"install": true}'))
        self.assertEqual(read_bytes(path),
                         b'{\n  "agents_enabled": false,\n  "plugins_declined": false\n}')

    def test_unwritable_setup_directory_answers_500(self):
        self.s.write("artifacts/setup", "a file where the directory belongs")
        status, headers, body = self.s.post("/v1/setup/plugins", "{}")
        self.assertEqual(status, 500)
        self.assertEqual(header_values(headers, "Content-Type"), ["text/plain; charset=utf-8"])
        self.assertIn(b"Not a directory", body)


class SetupDirVariable(SetupTestCase):
    env = {"KESTRIX_SETUP_DIR": "elsewhere//conf/./"}

    def test_files_go_to_the_named_directory(self):
        answer_json(self, self.s.post("/v1/setup/plugins", "{}"))
        answer_json(self, self.s.post("/v1/setup/credentials", '{"openai_api_key": "o"}'))
        self.assertEqual(sorted(os.listdir(self.s.path("elsewhere/conf"))),
                         ["credentials.json", "protection.json"])
        self.assertFalse(os.path.exists(self.s.path("artifacts")))


class Plugins(SetupTestCase):
    def test_status_file_is_passed_through_or_replaced_by_the_fallback(self):
        fallback = (b'{\n  "default_enabled": true,\n  "error": "status not probed yet",\n'
                    b'  "plugins": []\n}\n')
        status, headers, body = self.s.request("GET", "/v1/plugins")
        self.assertEqual((status, body), (200, fallback))
        self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
        raw = b'{"plugins": [{"id": "<bwrap>", "available": true}]}'  # no newline, no escapes
        self.s.write("artifacts/plugins/status.json", raw)
        status, headers, body = self.s.request("GET", "/v1/plugins")
        self.assertEqual((status, body), (200, raw))
        self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
        self.s.write("artifacts/plugins/status.json", b"not json at all")
        self.assertEqual(self.s.request("GET", "/v1/plugins")[2], b"not json at all")
        os.remove(self.s.path("artifacts/plugins/status.json"))
        os.mkdir(self.s.path("artifacts/plugins/status.json"))
        self.assertEqual(self.s.request("GET", "/v1/plugins")[2], fallback)


class Credentials(SetupTestCase):
    def configured(self):
        return answer_json(self, self.s.request("GET", "/v1/setup/credentials"))

    def save(self, body):
        return self.s.post("/v1/setup/credentials", body)

    def test_first_save_and_merge_rules(self):
        self.assertEqual(self.configured(), {"configured": NO_FLAGS})
        self.assertEqual(answer_json(self, self.save("{}")), {"configured": NO_FLAGS, "ok": True})
        path = self.s.path(CREDENTIALS)
        self.assertEqual(read_bytes(path), b"{}")
        self.assertEqual(file_mode(path), 0o600)
        self.assertEqual(file_mode(self.s.path("artifacts/setup")), 0o700)

        self.s.write(CREDENTIALS, json.dumps({"anthropic_api_key": "a-old", "openai_api_key": "o-old",
                                              "custom": "kept <&>"}))
        got = answer_json(self, self.save({"github_token": "  g-new \t", "anthropic_api_key": "   ",
                                           "unknown": "not stored"}))
        self.assertEqual(got, {"configured": {"anthropic_api_key": True, "github_token": True,
                                              "openai_api_key": True}, "ok": True})
        stored = json.loads(read_bytes(path))
        self.assertEqual(stored, {"anthropic_api_key": "a-old", "openai_api_key": "o-old",
                                  "custom": "kept <&>", "github_token": "g-new"})
        self.assertEqual(list(stored), sorted(stored))
        self.assertEqual(file_mode(path), 0o600, "a readable older file ends owner-only")

    def test_refused_bodies_write_nothing(self):
        self.s.write(CREDENTIALS, '{"openai_api_key": "o-old"}')
        cases = [(b"", "EOF"),
                 (json.dumps({"anthropic_api_key": SECRET, "openai_api_key": 5}).encode(),
                  'member "openai_api_key": expected a string, got number'),
                 (b"[]", "expected a JSON object, got array")]
        for body, message in cases:
            with self.subTest(body=body):
                plain_error(self, self.save(body), 400, message)
        for body in [b'{"anthropic_api_key": "' + SECRET.encode() + b'\t"}',
                     b'{"anthropic_api_key": "' + SECRET.encode() + b'" x}']:
            status, _, text = self.save(body)
            self.assertEqual(status, 400)
            self.assertNotIn(SECRET[:12].encode(), text)
        self.assertEqual(read_bytes(self.s.path(CREDENTIALS)), b'{"openai_api_key": "o-old"}')

    def test_a_file_that_is_no_object_is_replaced(self):
        for content in ["null", "[1, 2]", "not json"]:
            with self.subTest(content=content):
                self.s.write(CREDENTIALS, content)
                self.assertEqual(self.configured(), {"configured": NO_FLAGS})
                answer_json(self, self.save({"github_token": "g"}))
                self.assertEqual(read_bytes(self.s.path(CREDENTIALS)), b'{\n  "github_token": "g"\n}')
        self.s.write(CREDENTIALS, '{"github_token": "g", "n": 1}')  # not an object of texts
        self.assertEqual(self.configured(), {"configured": NO_FLAGS})

    def test_the_secret_shows_nowhere_but_in_the_file(self):
        answers = [self.save({"anthropic_api_key": SECRET}),
                   self.s.request("GET", "/v1/setup/credentials"),
                   self.save({"anthropic_api_key": SECRET, "openai_api_key": SECRET}),
                   self.save(b'{"openai_api_key": "' + SECRET.encode() + b'\x01"}')]
        for status, headers, body in answers:
            self.assertNotIn(SECRET.encode(), body)
            self.assertNotIn(SECRET, str(headers))
        self.assertNotIn(SECRET, self.s.logs())
        self.assertIn(SECRET, read_bytes(self.s.path(CREDENTIALS)).decode())

    def test_concurrent_saves_of_different_keys_keep_both(self):
        for round in range(5):
            if os.path.exists(self.s.path(CREDENTIALS)):
                os.remove(self.s.path(CREDENTIALS))
            start = threading.Barrier(3)

            def save(key):
                start.wait()
                self.assertEqual(self.save({key: "v"})[0], 200)

            threads = [threading.Thread(target=save, args=(k,))
                       for k in ["anthropic_api_key", "openai_api_key", "github_token"]]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(self.configured()["configured"],
                             {"anthropic_api_key": True, "github_token": True,
                              "openai_api_key": True}, f"round {round}")


if __name__ == "__main__":
    unittest.main()
