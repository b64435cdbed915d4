#include "hook/hook_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestrix::hook {

std::string_view hook_help() {
  return "Usage: kestrix-hook --agent claude|gemini|codex [--root DIR] [--cp-url URL] [--limit SECONDS]\n"
         "\n"
         "Puts each tool call of a coding agent to kestrix-supervisor before it runs.\n"
         "\n"
         "The agent runs it before every tool use and writes its event (JSON) to standard input.\n"
         "File reads and writes become check-fs, shell commands check-exec of every program the\n"
         "command starts, web fetches check-net. The answer is written in the agent's own form\n"
         "on standard output: a deny carries the supervisor's detail as its reason; an allow is\n"
         "no objection (Claude Code, Codex: no output; Gemini CLI: {}).\n"
         "Whatever cannot be checked is denied: an unreadable event, an unknown tool, a command\n"
         "whose programs cannot be named, a supervisor that gives no decision. A mistake on this\n"
         "command line exits with status 2, which blocks the tool call in all three agents.\n"
         "\n"
         "Options:\n"
         "  --agent NAME     claude, gemini or codex: the event and answer format (required)\n"
         "  --root DIR       bundle root holding bin/kestrix-supervisor, policy/max-boundary.yaml\n"
         "                   and artifacts/keys/install (default: the directory above this\n"
         "                   program's bin/)\n"
         "  --cp-url URL     control plane to report denials to, e.g. http://127.0.0.1:8080\n"
         "                   (default: no reports)\n"
         "  --limit SECONDS  how long the supervisor may take before the action is denied\n"
         "                   (default 10, from 0.05 to 600)\n"
         "  -h, --help       this text\n"
         "\n"
         "scripts/enable_agent_hooks.py installs it into the agents' settings.\n";
}

std::expected<HookOptions, std::string> parse_hook_options(int argc, const char* const* argv) {
  HookOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;  // wherever it stands
      return o;
    }
  }
  bool have_agent = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::string_view value;
    bool inline_value = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    if (name != "--agent" && name != "--root" && name != "--cp-url" && name != "--limit") {
      return std::unexpected("unknown argument " + std::string(arg) + " (see --help)");
    }
    if (!inline_value) {
      if (i + 1 >= argc) return std::unexpected(std::string(name) + " needs a value (see --help)");
      value = argv[++i];
    }
    if (name == "--agent") {
      if (value == "claude") {
        o.agent = Agent::kClaude;
      } else if (value == "gemini") {
        o.agent = Agent::kGemini;
      } else if (value == "codex") {
        o.agent = Agent::kCodex;
      } else {
        return std::unexpected("--agent must be claude, gemini or codex, not " + std::string(value));
      }
      o.agent_name = std::string(value);
      have_agent = true;
    } else if (name == "--root") {
      o.root = std::string(value);
    } else if (name == "--cp-url") {
      o.cp_url = std::string(value);
    } else {
      std::string text(value);
      char* end = nullptr;
      errno = 0;
      double s = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(s) || s < 0.05 ||
          s > 600) {
        return std::unexpected("--limit must be a number of seconds from 0.05 to 600, not " + text);
      }
      o.limit = std::chrono::milliseconds(std::llround(s * 1000));
    }
  }
  if (!have_agent) return std::unexpected("--agent is required (claude, gemini or codex; see --help)");
  return o;
}

}  // namespace kestrix::hook
