// POST /v1/setup/agents: turns the agent hooks of Claude Code, Gemini and Codex
// on or off by running the bundle's agent hook installer,
//   python3 scripts/enable_agent_hooks.py [--disable]
// from the bundle root, with the service's environment unchanged, for at most
// 30 seconds. Body {"enable": bool} (missing: false, which disables).
//
//   400  the body does not decode (the decoder's text)
//   424  {"message": "Agent hook installer is not in this package.", "ok": false}
//   500  the run failed (plain text: its output, a space, the error; trimmed);
//        the stored flag is left alone
//   200  {"agents_enabled": enable, "ok": true, "output": trimmed output}
//        after "agents_enabled" has been stored
//
// Runs are serialised: a second request waits for the first to finish, so the
// stored flag always matches the last run.
#ifndef KESTRIX_HELMGATE_AGENT_HOOKS_H_
#define KESTRIX_HELMGATE_AGENT_HOOKS_H_

#include "helmgate/http.h"

namespace kestrix::helmgate {

void postSetupAgents(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_AGENT_HOOKS_H_
