// hook_spawn_floor PROGRAM ARGS...: runs one program through run_child, as the
// hook runs the supervisor, and does nothing else. Linked like the hook, it is
// the floor under the hook's whole run in bench/hook_vs_supervisor.sh: the
// cost of a second process that no mapping or answering work can remove.
#include <string>
#include <vector>

#include "common/child_process.h"

int main(int argc, char** argv) {
  kestrix::ChildSpec spec;
  for (int i = 1; i < argc; ++i) spec.argv.emplace_back(argv[i]);
  spec.limit = std::chrono::seconds(10);
  kestrix::ChildResult r = kestrix::run_child(spec);
  return r.exit_code < 0 ? 1 : r.exit_code;
}
