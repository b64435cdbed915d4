/*
 * Runs the child with only the given limit, clearing any cancellation hooks, and returns its
 * output and error.
 */
#include "helmgate/run_timeout.h"

namespace kestrix::helmgate {

RunResult runTimeout(ChildSpec command, std::chrono::milliseconds limit) {
  command.limit = limit;
  command.cancelled = nullptr;
  command.cancel_fd = -1;
  ChildResult run = run_child(command);
  return RunResult{std::move(run.output), std::move(run.error)};
}

}  // namespace kestrix::helmgate
