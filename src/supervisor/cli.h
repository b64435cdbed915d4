// The supervisor's command line: top-level options (--policy, --keys) before
// one subcommand word and its arguments. parse_cli either gives the parsed
// command or says how the run ends (help printed, or a usage error reported on
// standard error).
#ifndef KESTRIX_SUPERVISOR_CLI_H_
#define KESTRIX_SUPERVISOR_CLI_H_

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kestrix::supervisor {

struct InitKeys {};
struct CheckFs {
  std::string path;
  bool write = false;
};
struct CheckExec {
  std::string binary;
};
struct CheckNet {
  std::string host;
  std::uint16_t port = 443;
  std::string method;
  std::string path = "/";
  bool git_write = false;
  std::string body;
  std::optional<std::string> body_file;
};
struct Eval {
  std::string request_file;
};

using Cmd = std::variant<InitKeys, CheckFs, CheckExec, CheckNet, Eval>;

struct Cli {
  std::string policy = "policy/max-boundary.yaml";
  std::string keys = "keys/install";
  Cmd cmd;
};

// The command line, or the exit status of a run that ends here: 0 after help
// was asked for (printed on standard output), 2 after a usage error or a call
// without arguments (reported on standard error).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
};

ParseOutcome parse_cli(int argc, char** argv);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_CLI_H_
