// The bridge to the supervisor and the allow/block demonstration.
//
// supervisorBin finds the supervisor: "bin/kestrix-supervisor", else
// "target/release/kestrix-supervisor" (relative to the working directory),
// the first that exists (links followed) with an execute bit; "" if neither.
// It looks again on every call.
//
// runCheckFS runs `program --policy policy/max-boundary.yaml --keys
// artifacts/keys/install check-fs PATH` for at most 20 seconds, killing it
// (and its process group) at the limit or when the client goes away. From the
// combined output it reads the document that starts at the first "{" and takes
// its top-level "decision". Errors: "context deadline exceeded" / "context
// canceled" when the run was stopped before any "{" was written, the JSON
// reader's message when the document cannot be read (text after it, say), and
// "supervisor returned no decision" otherwise.
//
// POST /v1/demo/allow-block checks "/workspace/app/main.rs", then
// "/home/dev/.ssh/id_rsa"; a "deny" for the second is recorded as a denial of
// agent "demo". Answers 424 "supervisor binary missing", 502 with a run's
// error, or 200 {allow: {decision, path, raw}, deny: {...}}.
#ifndef KESTRIX_HELMGATE_DEMO_H_
#define KESTRIX_HELMGATE_DEMO_H_

#include <chrono>
#include <expected>
#include <string>

#include "common/error.h"
#include "helmgate/router.h"
#include "helmgate/store.h"

namespace kestrix::helmgate {

std::string supervisorBin();

struct CheckFSResult {
  std::string decision;  // "allow" or "deny" as the supervisor said
  std::string raw;       // the output from the first "{" to its end, unchanged
};

// `clientFd`: the requesting connection, watched for the client going away;
// -1 for none.
std::expected<CheckFSResult, Error> runCheckFS(int clientFd, const std::string& program,
                                               const std::string& path);

void registerDemo(Router& router, Store& store);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_DEMO_H_
