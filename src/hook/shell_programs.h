// programs_started names the programs that a shell command line would start,
// as absolute paths, so that each can be put to the process check. A command
// word without "/" is looked up on PATH like the shell does, a relative one is
// taken against the working directory (every directory a `cd` in the line may
// lead to), and shell builtins start nothing. The command strings of
// `bash -c` / `sh -c` and the programs of `find -exec` are followed too.
//
// Fails closed: a program name that is only known when the line runs, a PATH
// that the line changes, builtins that run hidden text (eval, source, alias,
// trap, ...), a shell that would read commands from standard input, or a name
// that is not on PATH give an error that says so in a sentence for a person.
//
// Reads the file system (to find programs on PATH); otherwise stateless and
// thread-safe.
#ifndef KESTRIX_HOOK_SHELL_PROGRAMS_H_
#define KESTRIX_HOOK_SHELL_PROGRAMS_H_

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::hook {

struct ShellEnv {
  std::string cwd;       // absolute working directory; empty when unknown
  std::string path;      // the PATH that the shell searches
  std::string home;      // HOME; empty when unknown
  bool cdpath = false;   // CDPATH is set, so relative `cd` targets are uncertain
};

// Programs started by the shell command line `command`, in first-seen order,
// without repeats.
std::expected<std::vector<std::string>, std::string> programs_started(std::string_view command,
                                                                      const ShellEnv& env);

// The same for a program started directly with the argument vector `argv`
// (no shell: argv[0] is looked up on PATH as execvp does; a shell in argv[0]
// with -c has its command string followed).
std::expected<std::vector<std::string>, std::string> programs_started_argv(
    const std::vector<std::string>& argv, const ShellEnv& env);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_SHELL_PROGRAMS_H_
