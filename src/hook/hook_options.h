// The command line of kestrix-hook:
//
//   kestrix-hook --agent claude|gemini|codex [--root DIR] [--cp-url URL] [--limit SECONDS]
//   kestrix-hook --help
//
// Parsed by hand rather than with CLI11: the hook starts before every tool
// call of an agent, and the parser library's set-up (with the iostreams it
// pulls in) costs about a tenth of a whole supervisor run. "--opt=value" is
// accepted too. Stateless and thread-safe.
#ifndef KESTRIX_HOOK_HOOK_OPTIONS_H_
#define KESTRIX_HOOK_HOOK_OPTIONS_H_

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "hook/tool_call.h"

namespace kestrix::hook {

struct HookOptions {
  bool help = false;
  Agent agent = Agent::kClaude;
  std::string agent_name;  // as given: "claude", "gemini" or "codex"
  std::string root;        // empty: the directory above the program's bin/
  std::string cp_url;      // empty: no denial reports
  std::chrono::milliseconds limit{10000};
};

// The error is a one-line usage message.
std::expected<HookOptions, std::string> parse_hook_options(int argc, const char* const* argv);

// The text of --help.
std::string_view hook_help();

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_HOOK_OPTIONS_H_
