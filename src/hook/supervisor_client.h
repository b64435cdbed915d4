// ask_supervisor puts a tool call's questions to `kestrix-supervisor` of the
// installation (bin/kestrix-supervisor with policy/max-boundary.yaml and the
// install key artifacts/keys/install under the bundle root) and reads its
// decision. One question goes to its own subcommand (check-fs, check-exec,
// check-net), so the detail is the check's own; none or several go in one
// `eval` run, whose first denial decides. No question still asks (`eval` of
// an empty request): a broken installation then denies everything.
//
// Only a signed decision document with an exit status that matches it counts;
// a missing program, a missing key, a broken boundary, a run past the time
// limit or output that cannot be read is an error, which the caller turns into
// a denial (fail closed).
//
// Thread-safe; each call runs its own child process.
#ifndef KESTRIX_HOOK_SUPERVISOR_CLIENT_H_
#define KESTRIX_HOOK_SUPERVISOR_CLIENT_H_

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "hook/tool_call.h"

namespace kestrix::hook {

struct SupervisorSetup {
  std::filesystem::path root;                 // the bundle root
  std::chrono::milliseconds limit{10000};     // one run's time limit
  std::filesystem::path temp_dir = "/tmp";    // where an eval request file goes
};

struct Verdict {
  bool allow = false;
  std::string action;  // the decision's "action"
  std::string detail;  // the decision's "detail"
};

// The supervisor's argument vector for `q` (without the program), and the
// text of the eval request file when one is needed (empty otherwise; the
// vector then refers to it as `request_file`).
struct SupervisorCall {
  std::vector<std::string> args;
  std::string request_json;
};
SupervisorCall supervisor_call(const Questions& q, const SupervisorSetup& setup,
                               const std::string& request_file);

// Runs the supervisor; the error says, for a person, why no decision came.
std::expected<Verdict, std::string> ask_supervisor(const Questions& q, const SupervisorSetup& setup);

// Reads the supervisor's combined output and exit status (0 allow, 2 deny).
std::expected<Verdict, std::string> read_decision(const std::string& output, int exit_code);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_SUPERVISOR_CLIENT_H_
