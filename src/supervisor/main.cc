// kestrix-supervisor: judges one agent action (or a batch) against the
// installation's boundary and prints one signed decision.
#include <csignal>

#include "supervisor/cli.h"
#include "supervisor/run.h"

int main(int argc, char** argv) {
  // A closed standard output must surface as a write error, not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  kestrix::supervisor::ParseOutcome parsed = kestrix::supervisor::parse_cli(argc, argv);
  if (!parsed.cli) return parsed.exit_status;
  return kestrix::supervisor::run(*parsed.cli);
}
