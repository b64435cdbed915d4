// kestrix-hook: the pre-tool hook of Claude Code, Gemini CLI and Codex. Reads
// the agent's event on standard input, asks kestrix-supervisor, answers allow
// or deny in the agent's form, and reports a denial to the control plane.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "hook/answer.h"
#include "hook/denial_report.h"
#include "hook/hook_options.h"
#include "hook/supervisor_client.h"
#include "hook/tool_call.h"

namespace {

using namespace kestrix::hook;

constexpr size_t kMaxEvent = 64u << 20;
constexpr auto kReportLimit = std::chrono::milliseconds(1000);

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

bool write_all(int fd, std::string_view s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void complain(std::string_view what) { (void)write_all(2, "kestrix-hook: " + std::string(what) + "\n"); }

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
  auto options = parse_hook_options(argc, argv);
  if (!options) {
    // Exit status 2 with the reason on standard error blocks the tool call in
    // all three agents.
    complain(options.error());
    return 2;
  }
  if (options->help) return write_all(1, hook_help()) ? 0 : 2;
  const Agent agent = options->agent;

  SupervisorSetup setup;
  setup.root = options->root.empty() ? default_root() : std::filesystem::path(options->root);
  setup.limit = options->limit;
  std::string tmp = env_or("TMPDIR", "");
  if (!tmp.empty() && tmp.front() == '/') setup.temp_dir = tmp;

  std::optional<ControlPlane> cp;
  if (!options->cp_url.empty()) {
    auto parsed = parse_control_plane(options->cp_url);
    if (parsed) {
      cp = *parsed;
    } else {
      complain("denials are not reported: " + parsed.error());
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
    complain("cannot write the answer; blocking");
    return 2;
  }
  if (!allow && cp) report_in_background(*cp, action_name(kind), reason, options->agent_name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    complain(std::string(e.what()) + "; blocking");
  } catch (...) {
    complain("unexpected failure; blocking");
  }
  return 2;
}
