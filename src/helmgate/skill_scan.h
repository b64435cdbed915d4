// POST /v1/skills/scan: has the skill scanner `scrivet`, a program installed
// on this computer, examine a skill before the user installs it. Body
// {"target": "<skill folder or repository link>"}.
//
// The scanner runs as
//   SCRIVET scan TARGET --no-llm --format json
// with TARGET as received, as one argument and never through a shell; from the
// service's working directory; with the service's environment, except that PATH
// gets $HOME/.local/bin appended; for at most 180 seconds.
//
//   400  "target required": the body does not decode, or the target is
//        missing, blank, or begins with "-" (it would read as an option)
//   424  {"message": "Skill check is not installed on this computer yet.", "ok": false}
//   500  the run failed and wrote nothing (plain text: the run's error)
//   200  the output unchanged when it is one JSON value; else
//        {"ok": exited with 0, "output": the output}
//
// Scans run concurrently, each blocking only its own request.
#ifndef KESTRIX_HELMGATE_SKILL_SCAN_H_
#define KESTRIX_HELMGATE_SKILL_SCAN_H_

#include <string>

#include "helmgate/http.h"

namespace kestrix::helmgate {

// The scanner to run, looked for afresh on each call. Two candidates in turn,
// "scrivet" and $HOME/.local/bin/scrivet: the first is searched along PATH (its
// full path is returned), the second must be an executable non-directory; when
// that fails, a non-directory file of the candidate's name (the first taken
// against the working directory) is returned as named, so that starting it
// reports why it cannot run. "" when neither yields anything.
std::string scrivetBin();

void postSkillsScan(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SKILL_SCAN_H_
