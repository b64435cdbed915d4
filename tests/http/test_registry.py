"""Boundaries, proposals, denials and agents over HTTP."""
import json
import re
import threading
import unittest
from datetime import datetime, timedelta, timezone

from helmgate_fixture import Service, header_values, indented

ID = re.compile(r"^[A-Za-z0-9_-]{11}$")
SERVICE_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z$")


def parse_time(text):
    # Python reads at most 6 fraction digits; nanoseconds do not matter here.
    m = re.match(r"^(.*T\d\d:\d\d:\d\d)(\.\d+)?(Z|[+-]\d\d:\d\d)$", text)
    frac = (m.group(2) or ".0")[:7]
    zone = "+00:00" if m.group(3) == "Z" else m.group(3)
    return datetime.fromisoformat(m.group(1) + frac + zone)


class Registry(unittest.TestCase):
    def setUp(self):
        self.s = Service().start()

    def tearDown(self):
        self.s.cleanup()

    def post(self, path, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        return self.s.request("POST", path, body=data)

    def test_empty_store_lists_nothing(self):
        for path in ["/v1/boundaries", "/v1/proposals", "/v1/denials", "/v1/agents"]:
            status, headers, body = self.s.request("GET", path)
            self.assertEqual((status, body), (200, b"[]\n"), path)
            self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])

    def test_boundary_fields_set_by_the_server_win(self):
        status, _, body = self.post("/v1/boundaries",
                                    {"name": "dev <box>", "yaml": "version: 1\n", "version": 7,
                                     "id": "chosen", "created": "2000-01-01T00:00:00Z"})
        self.assertEqual(status, 200)
        text = body.decode()
        self.assertIn('"name": "dev \\u003cbox\\u003e"', text)  # HTML-safe escapes
        b = json.loads(text)
        self.assertEqual(list(b), ["id", "name", "yaml", "version", "created"])
        self.assertRegex(b["id"], ID)
        self.assertEqual(b["version"], 1)
        self.assertEqual(b["yaml"], "version: 1\n")
        self.assertRegex(b["created"], SERVICE_TIME)
        self.assertNotEqual(b["created"], "2000-01-01T00:00:00Z")
        listed = self.s.json("GET", "/v1/boundaries")
        self.assertEqual(listed, [b])

    def test_refused_bodies_store_nothing(self):
        cases = [
            b"",
            b"   ",
            b"{",
            b'{"name": 5}',
            b'{"version": "7"}',
            b'{"version": 1.5}',
            b"[1, 2]",
            b'"text"',
            b'{"created": "yesterday"}',
        ]
        for body in cases:
            with self.subTest(body=body):
                status, headers, data = self.post("/v1/boundaries", body)
                self.assertEqual(status, 400)
                self.assertEqual(header_values(headers, "Content-Type"),
                                 ["text/plain; charset=utf-8"])
                self.assertTrue(data.endswith(b"\n") and len(data) > 1)
        for path, body in [("/v1/proposals", b'{"expires_at": 5}'),
                           ("/v1/denials", b'{"agent_id": true}'),
                           ("/v1/agents/enroll", b'{"hostname": {}}')]:
            self.assertEqual(self.post(path, body)[0], 400, path)
        for path in ["/v1/boundaries", "/v1/proposals", "/v1/denials", "/v1/agents"]:
            self.assertEqual(self.s.json("GET", path), [], path)

    def test_body_reading_rules(self):
        cases = [
            (b"null", ""),
            (b'{"name": "first"} {"name": "second"}', "first"),
            (b'{"name": "first"} trailing junk', "first"),
            (b'{"NAME": "upper"}', "upper"),
            (b'{"name": "a", "name": "b"}', "b"),
            (b'{"name": "a", "name": null}', "a"),
            (b'{"name": "x", "other": [1, {"deep": true}]}', "x"),
            (b'{"name": "bad \xff byte"}', "bad \ufffd byte"),
            (b'{"name": "lone \\ud800"}', "lone \ufffd"),
        ]
        for body, name in cases:
            with self.subTest(body=body):
                status, _, data = self.post("/v1/boundaries", body)
                self.assertEqual(status, 200, data)
                b = json.loads(data)
                self.assertEqual(b["name"], name)
                if body == b"null":
                    self.assertEqual(b["yaml"], "")

    def test_proposal_lifecycle(self):
        before = datetime.now(timezone.utc)
        p = self.s.json("POST", "/v1/proposals",
                        json.dumps({"boundary_id": "nope", "diff_yaml": "+ x", "status": "approved"}))
        self.assertEqual(list(p), ["id", "boundary_id", "diff_yaml", "status", "expires_at", "created"])
        self.assertEqual(p["status"], "pending")
        created, expires = parse_time(p["created"]), parse_time(p["expires_at"])
        self.assertRegex(p["expires_at"], SERVICE_TIME)
        self.assertLess(abs((expires - created) - timedelta(hours=24)), timedelta(seconds=1))
        self.assertLess(abs(created - before), timedelta(seconds=5))

        pid = p["id"]
        self.assertEqual(self.s.json("POST", f"/v1/proposals/{pid}/reject")["status"], "rejected")
        self.assertEqual(self.s.json("POST", f"/v1/proposals/{pid}/approve")["status"], "approved")
        self.assertEqual(self.s.json("POST", f"/v1/proposals/{pid}/approve")["status"], "approved")
        self.assertEqual(self.s.json("POST", f"/v1/proposals/{pid}/reject")["status"], "rejected")
        self.assertEqual([x["status"] for x in self.s.json("GET", "/v1/proposals")], ["rejected"])

    def test_expired_proposal_cannot_be_approved(self):
        past = (datetime.now(timezone(timedelta(hours=2))) - timedelta(seconds=1)).isoformat()
        p = self.s.json("POST", "/v1/proposals", json.dumps({"expires_at": past}))
        self.assertTrue(p["expires_at"].endswith("+02:00"), p["expires_at"])
        status, headers, body = self.s.request("POST", f"/v1/proposals/{p['id']}/approve")
        self.assertEqual((status, body), (400, b"expired\n"))
        self.assertEqual(self.s.json("GET", "/v1/proposals")[0]["status"], "pending")
        self.assertEqual(self.s.json("POST", f"/v1/proposals/{p['id']}/reject")["status"], "rejected")

    def test_caller_offset_and_zero_time(self):
        p = self.s.json("POST", "/v1/proposals", b'{"expires_at": "2099-01-01T00:00:00.500+02:00"}')
        self.assertEqual(p["expires_at"], "2099-01-01T00:00:00.5+02:00")
        self.assertRegex(p["created"], SERVICE_TIME)
        # The zero instant, whatever its offset, means "not given".
        z = self.s.json("POST", "/v1/proposals", b'{"expires_at": "0001-01-01T01:00:00+01:00"}')
        self.assertRegex(z["expires_at"], SERVICE_TIME)
        self.assertGreater(parse_time(z["expires_at"]), datetime.now(timezone.utc))

    def test_unknown_proposal(self):
        for action in ["approve", "reject"]:
            status, _, body = self.s.request("POST", f"/v1/proposals/AAAAAAAAAAA/{action}")
            self.assertEqual((status, body), (404, b"not found\n"))

    def test_denials_keep_their_order(self):
        for i in range(5):
            d = self.s.json("POST", "/v1/denials",
                            json.dumps({"action": "fs.read", "detail": f"deny /{i}", "agent_id": "a"}))
            self.assertEqual(list(d), ["id", "action", "detail", "agent_id", "created"])
        listed = self.s.json("GET", "/v1/denials")
        self.assertEqual([d["detail"] for d in listed], [f"deny /{i}" for i in range(5)])

    def test_enrolment_hands_out_the_token_once(self):
        status, _, body = self.post("/v1/agents/enroll",
                                    {"name": "claude", "hostname": "dev1", "id": 5, "token": []})
        self.assertEqual(status, 200)
        a = json.loads(body)
        self.assertEqual(list(a), ["id", "name", "hostname", "token", "enrolled", "last_seen"])
        self.assertRegex(a["token"], r"^[A-Za-z0-9_-]{22}$")
        self.assertRegex(a["id"], ID)
        self.assertGreaterEqual(parse_time(a["last_seen"]), parse_time(a["enrolled"]))
        status, _, body = self.s.request("GET", "/v1/agents")
        self.assertNotIn(b"token", body)
        self.assertEqual(body.decode(), indented(body.decode()))
        listed = json.loads(body)
        self.assertEqual(list(listed[0]), ["id", "name", "hostname", "enrolled", "last_seen"])

    def test_answers_use_the_indented_layout(self):
        self.post("/v1/denials", {"action": "a", "detail": "d", "agent_id": "x"})
        self.post("/v1/denials", {"action": "b", "detail": "e", "agent_id": "y"})
        for path in ["/v1/denials", "/v1/boundaries"]:
            body = self.s.request("GET", path)[2].decode()
            self.assertEqual(body, indented(body), path)

    def test_concurrent_creations_are_all_kept(self):
        errors = []

        def work(n):
            try:
                for i in range(25):
                    status, _, _ = self.post("/v1/denials", {"detail": f"{n}-{i}"})
                    if status != 200:
                        errors.append(status)
                    self.s.request("GET", "/v1/denials")
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        listed = self.s.json("GET", "/v1/denials")
        self.assertEqual(len(listed), 200)
        self.assertEqual(len({d["id"] for d in listed}), 200)


if __name__ == "__main__":
    unittest.main()
