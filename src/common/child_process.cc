/*
 * Runs one program through posix_spawn with its standard output and standard error on one pipe,
 * then drives a single poll loop until the child is reaped and the pipe has either reached end of
 * file or outlived the grace period after the reap. The loop watches the pipe, a pidfd for the
 * child's exit when the kernel offers one (otherwise waitpid is tried every 5 ms) and the optional
 * cancel descriptor, and it checks the deadline and the cancel callback on timers. Any kill goes
 * to the child's whole process group. The ChildResult takes its end reason from kill_group, its
 * output from the pipe reads, and its error text and exit code from the final wait status.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kestrix {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after the child has ended.
constexpr auto kGrace = std::chrono::milliseconds(250);
// How often the cancel callback is asked.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);
// How often the child is looked at when the kernel offers no pidfd.
constexpr auto kReapPoll = std::chrono::milliseconds(5);

// The reentrant form writes into this call's own buffer, so concurrent run_child calls do not
// share one message buffer.
std::string errno_text(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

// Finds `name` in the caller's PATH like a shell does; an empty entry means ".".
std::optional<std::string> look_path(const std::string& name) {
  const char* env = std::getenv("PATH");
  // An unset PATH reads as one empty entry, so only "./name" is tried; PATH "/usr/bin::/bin" tries
  // /usr/bin/name, then ./name, then /bin/name.
  std::string_view path = env ? env : "";
  for (;;) {
    size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    std::string candidate = std::string(entry.empty() ? "." : entry) + "/" + name;
    struct stat st{};
    // A candidate must be a regular file the caller may execute; a directory or a non-executable
    // file of that name is skipped and the search goes on.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    // The last entry has been tried once no colon is left.
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

// Example: exit 0 gives "", exit 3 gives "exit status 3", and SIGKILL gives "signal: killed" once
// the first letter of the description is lowered.
std::string describe_status(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? "" : "exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* d = sigdescr_np(sig);
    if (d == nullptr) return "signal " + std::to_string(sig);
    std::string text = d;
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return "signal: " + text;
  }
  return "unknown wait status " + std::to_string(status);
}

// Owns the file actions and attributes, so both are destroyed on every return from run_child.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Output stays empty and exit_code stays -1 for a run that never started.
ChildResult start_failure(std::string why) {
  ChildResult r;
  r.end = ChildResult::End::kStartFailed;
  r.error = std::move(why);
  return r;
}

}  // namespace

ChildResult run_child(const ChildSpec& cmd) {
  if (cmd.argv.empty()) return start_failure("no program given");
  std::string program = cmd.argv[0];
  // Only a bare name is searched in PATH. A name with a slash goes to posix_spawn unchanged, so a
  // relative one resolves after the chdir action, against the child's directory.
  if (program.find('/') == std::string::npos) {
    auto found = look_path(program);
    if (!found) return start_failure("exec: \"" + program + "\": executable file not found in $PATH");
    program = *found;
  }

  int fds[2];
  // O_CLOEXEC keeps both ends out of programs that other threads spawn; the child gets the write
  // end only through dup2, which leaves descriptors 1 and 2 open across exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return start_failure("pipe: " + errno_text(errno));
  const int rd = fds[0];
  const int wr = fds[1];

  SpawnSetup s;
  // Input from /dev/null means a child that reads sees end of file at once instead of waiting on
  // the caller's input.
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  // Both 1 and 2 are the same pipe, so stdout and stderr writes arrive interleaved in the order
  // they were made.
  posix_spawn_file_actions_adddup2(&s.actions, wr, 1);
  posix_spawn_file_actions_adddup2(&s.actions, wr, 2);
  // Other threads may open descriptors without O_CLOEXEC at any moment (a
  // client's socket, say); none of them may leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, cmd.dir.c_str());

  // Group 0 makes the child lead a new group whose id is its pid, which kill(-pid) in kill_group
  // depends on.
  posix_spawnattr_setpgroup(&s.attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // The child starts with no blocked signals, whatever the mask of the calling thread.
  posix_spawnattr_setsigmask(&s.attr, &none);
  // Ignored signals survive exec; the service ignores SIGPIPE, its children
  // must not.
  sigset_t all;
  sigfillset(&all);
  // SIGKILL and SIGSTOP are left out because their handling cannot be changed.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);

  // The pointers refer to the strings in cmd, which outlive the spawn; exec needs the trailing
  // null.
  std::vector<char*> argv;
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (cmd.env) {
    for (const auto& e : *cmd.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(),
                         cmd.env ? envp.data() : environ);
  ::close(wr);
  // The parent's write end is closed by now on both paths, so end of file on rd means every
  // remaining writer, the child or anything that inherited its descriptors, has gone.
  if (rc != 0) {
    ::close(rd);
    return start_failure("start " + cmd.argv[0] + ": " + errno_text(rc));
  }
  ::fcntl(rd, F_SETFL, O_NONBLOCK);
  // A negative pidfd, where the kernel offers none, makes the loop fall back to trying waitpid
  // every kReapPoll.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  ChildResult r;
  const auto started = Clock::now();
  const auto deadline = started + cmd.limit;
  auto next_cancel_check = started + kCancelPoll;
  bool pipe_open = true;
  bool reaped = false;
  bool killed = false;
  int status = 0;
  Clock::time_point stop_reading{};

  // Besides recording the reason, setting killed stops the deadline and cancel checks and makes
  // every later pass try to reap.
  auto kill_group = [&](ChildResult::End why) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it left its group already
    killed = true;
    r.end = why;
  };
  // Reaping is non-blocking; it starts the kGrace window, so a grandchild still holding the pipe
  // delays the return by at most 250 ms.
  auto try_reap = [&] {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      stop_reading = Clock::now() + kGrace;
    }
  };

  char buf[1 << 16];
  while (!reaped || pipe_open) {
    auto now = Clock::now();
    if (reaped && now >= stop_reading) break;
    const bool running = !reaped && !killed;
    if (running && now >= deadline) {
      kill_group(ChildResult::End::kDeadline);
    } else if (running && cmd.cancelled && now >= next_cancel_check) {
      next_cancel_check = now + kCancelPoll;
      if (cmd.cancelled()) kill_group(ChildResult::End::kCancelled);
    }

    // Sleep until something happens or the next thing to look at is due.
    auto wake = Clock::time_point::max();
    // Example: with no pidfd, a callback and 300 ms left, wake is now + 5 ms, so poll sleeps at
    // most 5 ms.
    if (reaped) wake = stop_reading;
    if (!reaped && !killed) {
      wake = std::min(wake, deadline);
      if (cmd.cancelled) wake = std::min(wake, next_cancel_check);
    }
    if (!reaped && pidfd < 0) wake = std::min(wake, now + kReapPoll);

    pollfd pfd[3];
    int n = 0;
    int pipe_slot = -1, pid_slot = -1, cancel_slot = -1;
    if (pipe_open) {
      pipe_slot = n;
      pfd[n++] = {rd, POLLIN, 0};
    }
    // The pidfd stays watched after a kill so the killed child's exit wakes the loop.
    if (!reaped && pidfd >= 0) {
      pid_slot = n;
      pfd[n++] = {pidfd, POLLIN, 0};
    }
    if (!reaped && !killed && cmd.cancel_fd >= 0) {
      cancel_slot = n;
      pfd[n++] = {cmd.cancel_fd, cmd.cancel_events, 0};
    }
    int timeout_ms = -1;
    if (wake != Clock::time_point::max()) {
      // Rounding up keeps poll from waking just before wake and spinning; the clamp turns a time
      // already passed into 0 and keeps a distant one within int.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    int ready = ::poll(pfd, static_cast<nfds_t>(n), timeout_ms);
    if (ready < 0 && errno != EINTR) break;  // cannot happen with valid descriptors

    if (ready > 0 && pipe_slot >= 0 && pfd[pipe_slot].revents != 0) {
      // rd is non-blocking, so this drains everything now readable and stops at EAGAIN without
      // stalling the loop.
      for (;;) {
        ssize_t got = ::read(rd, buf, sizeof buf);
        if (got > 0) {
          r.output.append(buf, static_cast<size_t>(got));
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        pipe_open = false;  // end of file, or an error that ends the stream
        break;
      }
    }
    // Hang-up, error and invalid-descriptor events also cancel, since poll reports them without
    // being asked.
    if (ready > 0 && cancel_slot >= 0 &&
        (pfd[cancel_slot].revents & (cmd.cancel_events | POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        !reaped && !killed) {
      kill_group(ChildResult::End::kCancelled);
    }
    // A reap is tried when the pidfd reports exit, on every pass without a pidfd, and on every
    // pass after a kill.
    if (!reaped && (pidfd < 0 || (pid_slot >= 0 && pfd[pid_slot].revents != 0) || killed)) {
      try_reap();
    }
  }
  if (!reaped) {
    // Only reachable if poll failed: do not leave a zombie or a runaway child.
    if (!killed) kill_group(ChildResult::End::kDeadline);
    ::waitpid(pid, &status, 0);
  }
  ::close(rd);
  if (pidfd >= 0) ::close(pidfd);

  r.error = describe_status(status);
  // exit_code stays -1 when a signal ended the child.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

}  // namespace kestrix
