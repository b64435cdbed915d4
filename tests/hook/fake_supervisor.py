#!/usr/bin/env python3
"""Stands in for kestrix-supervisor in the hook's tests.

Logs each call (its arguments and, for eval, the request) as one JSON line to
$FAKE_SUPERVISOR_LOG and answers as $FAKE_SUPERVISOR_MODE says:
  (empty)     a signed-looking decision: deny when any word of the
              comma-separated $FAKE_SUPERVISOR_DENY occurs in the question
  sleep       sleeps far past any time limit
  nodecision  an error report on standard error, exit 1
  garbage     text without a document, exit 0
  mismatch    an allow document with the deny exit status 2
"""
import json
import os
import sys
import time

args = sys.argv[1:]
request = None
if "eval" in args:
    with open(args[args.index("--request-file") + 1]) as f:
        request = json.load(f)
log = os.environ.get("FAKE_SUPERVISOR_LOG")
if log:
    with open(log, "a") as f:
        f.write(json.dumps({"args": args, "request": request}) + "\n")

mode = os.environ.get("FAKE_SUPERVISOR_MODE", "")
if mode == "sleep":
    time.sleep(60)
if mode == "nodecision":
    sys.stderr.write("Error: load install keys (run init-keys)\n\nCaused by:\n    io: No such file or directory\n")
    sys.exit(1)
if mode == "garbage":
    print("hello")
    sys.exit(0)

question = json.dumps(request) if request is not None else " ".join(args[4:])
words = [w for w in os.environ.get("FAKE_SUPERVISOR_DENY", "").split(",") if w]
hit = next((w for w in words if w in question), None)
deny = hit is not None and mode != "mismatch"
doc = {
    "decision": "deny" if deny else "allow",
    "reason": "fake",
    "action": "filesystem",
    "detail": ("fake deny: " + hit) if deny else "fake allow",
    "signed": {"payload_b64": "e30=", "sig_b64": "c2ln", "pubkey_b64": "cGs=", "mode": "install_local"},
    "timestamp": "2025-01-01T00:00:00+00:00",
    "runtime": "kestrix-supervisor-stub/0.1.0",
}
print(json.dumps(doc, indent=2))
sys.exit(2 if deny or mode == "mismatch" else 0)
