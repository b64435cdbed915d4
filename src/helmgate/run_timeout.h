// runTimeout runs one program outside the system (an installer, the skill
// scanner) for at most a given time. The child leads a process group of its
// own and at the limit the whole group is killed, so helpers it started die
// with it; output is collected until the pipe closes, but never longer than a
// short grace period after the child has ended, so a grandchild that keeps the
// pipe open cannot hold the request. Each call owns its child and buffer; safe
// from any thread, and a run blocks only its caller.
#ifndef KESTRIX_HELMGATE_RUN_TIMEOUT_H_
#define KESTRIX_HELMGATE_RUN_TIMEOUT_H_

#include <chrono>
#include <string>

#include "common/child_process.h"

namespace kestrix::helmgate {

struct RunResult {
  // Standard output and standard error, interleaved as written.
  std::string output;
  // Empty when the child exited with status 0 within the limit; otherwise the
  // failure to start, "exit status N" or "signal: killed".
  std::string error;
};

// Runs `command` (program, arguments, working directory, environment; its own
// limit is ignored) with `limit`.
RunResult runTimeout(ChildSpec command, std::chrono::milliseconds limit);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_RUN_TIMEOUT_H_
