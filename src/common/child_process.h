// run_child starts one program as a child process and waits for it, with a time
// limit and an optional cancellation, gathering its standard output and
// standard error into one buffer in the order they were written. Standard input
// is /dev/null.
//
// The child leads a process group of its own; at the time limit or on
// cancellation the whole group is killed with SIGKILL, so helpers it started
// die with it. Output is collected until the pipe closes, but never longer than
// a short grace period after the child has ended: a grandchild that keeps the
// pipe open does not hold the caller.
//
// Safe to call from many threads at once; each call owns its child and buffer.
// Descriptors of the caller other than 0-2 are never inherited by the child.
#ifndef KESTRIX_COMMON_CHILD_PROCESS_H_
#define KESTRIX_COMMON_CHILD_PROCESS_H_

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

struct ChildSpec {
  // argv[0] is the program. A name without "/" is looked up in the caller's
  // PATH; any other relative name is taken against the child's working
  // directory.
  std::vector<std::string> argv;
  // Working directory of the child; empty: the caller's.
  std::filesystem::path dir;
  // Environment as "NAME=value" entries; nullopt: the caller's.
  std::optional<std::vector<std::string>> env;
  // The child is killed when it runs longer than this.
  std::chrono::milliseconds limit{std::chrono::seconds(30)};
  // Polled about every 50 ms while the child runs; true cancels the run.
  std::function<bool()> cancelled;
  // When >= 0: the run is cancelled as soon as poll(2) reports any of
  // cancel_events (or POLLHUP/POLLERR) on this descriptor. For a client's
  // socket, POLLRDHUP says the peer went away.
  int cancel_fd = -1;
  short cancel_events = 0;
};

struct ChildResult {
  enum class End {
    kExited,       // ended on its own (error says how, when not status 0)
    kDeadline,     // killed at the time limit
    kCancelled,    // killed because the run was cancelled
    kStartFailed,  // never ran; error says why, output is empty
  };
  End end = End::kExited;
  // Standard output and standard error, interleaved as written.
  std::string output;
  // Empty when the child exited with status 0; otherwise "exit status 3",
  // "signal: killed" (lower-case signal description) or the start failure.
  std::string error;
  // The exit status when the child exited normally, else -1.
  int exit_code = -1;

  bool ok() const { return end == End::kExited && error.empty(); }
};

// Runs the child to its end, its time limit or its cancellation.
ChildResult run_child(const ChildSpec& cmd);

}  // namespace kestrix

#endif  // KESTRIX_COMMON_CHILD_PROCESS_H_
