// kestrix-hook: the pre-tool hook of Claude Code, Gemini CLI and Codex. Reads
// the agent's event on standard input, asks kestrix-supervisor, answers allow
// or deny in the agent's form, and reports a denial to the control plane.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "hook/answer.h"
#include "hook/denial_report.h"
#include "hook/supervisor_client.h"
#include "hook/tool_call.h"

namespace {

using namespace kestrix::hook;

constexpr size_t kMaxEvent = 64u << 20;
constexpr auto kReportLimit = std::chrono::milliseconds(1000);

constexpr const char* kAbout =
    "kestrix-hook: puts each tool call of a coding agent to kestrix-supervisor before it runs.\n"
    "\n"
    "The agent runs it before every tool use and writes its event (JSON) to standard input.\n"
    "File reads and writes become check-fs, shell commands check-exec of every program the\n"
    "command starts, web fetches check-net. The answer is written in the agent's own form\n"
    "on standard output: a deny carries the supervisor's detail as its reason; an allow is\n"
    "no objection (Claude Code, Codex: no output; Gemini CLI: {\"decision\":\"allow\"}).\n"
    "Whatever cannot be checked is denied: an unreadable event, an unknown tool, a command\n"
    "whose programs cannot be named, a supervisor that gives no decision.\n"
    "\n"
    "scripts/enable_agent_hooks.py installs it into the agents' settings.";

// Reads all of standard input; nullopt when it is too large or unreadable.
std::optional<std::string> read_stdin() {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxEvent) return std::nullopt;
  }
}

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The bundle root when --root is not given: the directory above bin/.
std::filesystem::path default_root() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().parent_path();
}

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// Sends the report from a detached child, so the agent has its answer at
// once: the child holds none of the agent's pipes and ends within the limit.
void report_in_background(const ControlPlane& cp, std::string_view action, const std::string& detail,
                          const std::string& agent_id) {
  pid_t pid = ::fork();
  if (pid != 0) return;  // the parent (or a failed fork: no report)
  ::setsid();
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  (void)post_denial(cp, action, detail, agent_id, kReportLimit);
  ::_exit(0);
}

int run(int argc, char** argv) {
  CLI::App app{kAbout, "kestrix-hook"};
  std::string agent_name;
  std::string root_arg;
  std::string cp_url;
  double limit_s = 10;
  app.add_option("--agent", agent_name, "The agent whose event and answer format to use")
      ->required()
      ->check(CLI::IsMember({"claude", "gemini", "codex"}));
  app.add_option("--root", root_arg,
                 "Bundle root holding bin/kestrix-supervisor, policy/max-boundary.yaml and "
                 "artifacts/keys/install (default: the directory above this program's bin/)");
  app.add_option("--cp-url", cp_url,
                 "Control plane to report denials to, e.g. http://127.0.0.1:8080 (default: no report)");
  app.add_option("--limit", limit_s, "Seconds the supervisor may take before the action is denied")
      ->check(CLI::Range(0.05, 600.0));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Exit status 2 with the reason on standard error blocks the tool call in
    // all three agents.
    app.exit(e, std::cerr, std::cerr);
    return 2;
  }

  const Agent agent = agent_name == "claude" ? Agent::kClaude
                      : agent_name == "gemini" ? Agent::kGemini
                                               : Agent::kCodex;
  SupervisorSetup setup;
  setup.root = root_arg.empty() ? default_root() : std::filesystem::path(root_arg);
  setup.limit = std::chrono::milliseconds(static_cast<long long>(limit_s * 1000));
  std::string tmp = env_or("TMPDIR", "");
  if (!tmp.empty() && tmp.front() == '/') setup.temp_dir = tmp;

  std::optional<ControlPlane> cp;
  if (!cp_url.empty()) {
    auto parsed = parse_control_plane(cp_url);
    if (parsed) {
      cp = *parsed;
    } else {
      std::cerr << "kestrix-hook: denials are not reported: " << parsed.error() << "\n";
    }
  }

  HookEnv env;
  env.path = env_or("PATH", "/usr/local/bin:/usr/bin:/bin");
  env.home = env_or("HOME", "");
  env.cdpath = !env_or("CDPATH", "").empty();

  bool allow = false;
  std::string reason;
  ActionKind kind = ActionKind::kUnknown;
  auto event = read_stdin();
  if (!event) {
    reason = "kestrix: the agent's event could not be read, so the action is blocked";
  } else if (auto call = map_event(agent, *event, env); !call) {
    reason = call.error().reason;
    kind = call.error().kind;
  } else {
    kind = call->kind;
    auto verdict = ask_supervisor(call->questions, setup);
    if (!verdict) {
      reason = "kestrix: the action is blocked because " + verdict.error();
    } else if (verdict->allow) {
      allow = true;
    } else {
      reason = verdict->detail;
    }
  }

  if (!write_all(1, allow ? allow_answer(agent) : deny_answer(agent, reason))) {
    std::cerr << "kestrix-hook: cannot write the answer; blocking\n";
    return 2;
  }
  if (!allow && cp) report_in_background(*cp, action_name(kind), reason, agent_name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kestrix-hook: " << e.what() << "; blocking\n";
  } catch (...) {
    std::cerr << "kestrix-hook: unexpected failure; blocking\n";
  }
  return 2;
}
