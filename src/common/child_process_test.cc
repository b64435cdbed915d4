/*
 * Exercises run_child through /bin/sh scripts: exit statuses and their text, large output, killing
 * at the limit, cancellation by callback and by descriptor, start failures, directory and
 * environment, and what the child inherits. The process checks read /proc.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// The 10 s default is far above every case, so only the limit test ends by deadline.
ChildSpec sh(std::string script, std::chrono::milliseconds limit = 10s) {
  ChildSpec s;
  s.argv = {"/bin/sh", "-c", std::move(script)};
  s.limit = limit;
  return s;
}

// A process is gone once it no longer exists or is a zombie waiting for init.
bool process_gone(pid_t pid) {
  // A missing /proc entry means the process was already reaped.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state letter follows ") " after the command name; rfind is used because the name itself
  // may hold ')'.
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

bool gone_within(pid_t pid, std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the wait, so a process that ends at the last moment still counts.
  return process_gone(pid);
}

TEST(RunChild, EndsAndDescribesTheStatus) {
  struct Case {
    std::string script;
    std::string output;
    std::string error;
    int exit_code;
  } cases[] = {
      {"echo a; echo b >&2; echo c", "a\nb\nc\n", "", 0},
      {"printf x; exit 3", "x", "exit status 3", 3},
      {"kill -TERM $$", "", "signal: terminated", -1},
      {"cat", "", "", 0},  // standard input is /dev/null, so cat ends at once
  };
  for (const auto& c : cases) {
    ChildResult r = run_child(sh(c.script));
    EXPECT_EQ(r.end, ChildResult::End::kExited) << c.script;
    EXPECT_EQ(r.output, c.output) << c.script;
    EXPECT_EQ(r.error, c.error) << c.script;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r.ok(), c.error.empty()) << c.script;
  }
}

TEST(RunChild, KeepsLargeOutputWhole) {
  // Three million bytes exceed the 64 KiB read buffer many times over, so the output must be
  // joined across many reads.
  ChildResult r = run_child(sh("head -c 3000000 /dev/zero"));
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.output.size(), 3000000u);
}

TEST(RunChild, KillsTheWholeGroupAtTheLimit) {
  auto t0 = std::chrono::steady_clock::now();
  // The shell prints the background sleep's pid and waits; at 300 ms the group kill must take that
  // sleep too.
  ChildResult r = run_child(sh("sleep 30 & echo $!; wait", 300ms));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.end, ChildResult::End::kDeadline);
  EXPECT_EQ(r.error, "signal: killed");
  EXPECT_LT(took, 3s);
  pid_t grandchild = std::stoi(r.output);
  EXPECT_TRUE(gone_within(grandchild, 2s)) << "grandchild " << grandchild << " survived";
}

TEST(RunChild, DoesNotWaitForAGrandchildHoldingThePipe) {
  // The grandchild leaves the group, so nothing kills it; the run must still
  // end shortly after its parent.
  auto t0 = std::chrono::steady_clock::now();
  // setsid moves the grandchild out of the group, so it survives and holds the pipe for 30 s; the
  // run must end within the grace period, and the test then kills it by the pid it echoed first.
  ChildResult r = run_child(sh("setsid sh -c 'echo $$; exec sleep 30' & sleep 0.2; echo done"));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.end, ChildResult::End::kExited);
  EXPECT_LT(took, 3s);
  ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output;
  ::kill(std::stoi(r.output), SIGKILL);
}

TEST(RunChild, StopsWhenCancelled) {
  ChildSpec s = sh("echo started; sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  // Turns true after 150 ms; checked every 50 ms, the kill comes soon after, and the output
  // written before it is kept.
  s.cancelled = [&] { return std::chrono::steady_clock::now() - t0 > 150ms; };
  ChildResult r = run_child(s);
  EXPECT_EQ(r.end, ChildResult::End::kCancelled);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(RunChild, StopsWhenTheCancelDescriptorHangsUp) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ChildSpec s = sh("sleep 30");
  // Closing the write end makes this read end report end of file or a hang-up, either of which
  // cancels.
  s.cancel_fd = p[0];
  s.cancel_events = POLLIN;
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    ::close(p[1]);
  });
  auto t0 = std::chrono::steady_clock::now();
  ChildResult r = run_child(s);
  closer.join();
  ::close(p[0]);
  EXPECT_EQ(r.end, ChildResult::End::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(RunChild, ReportsAStartFailure) {
  ChildSpec s;
  s.argv = {"/nonexistent/program"};
  ChildResult r = run_child(s);
  EXPECT_EQ(r.end, ChildResult::End::kStartFailed);
  // An absolute path reaches posix_spawn and fails there; a bare name fails the PATH search before
  // any spawn, with a different message.
  EXPECT_EQ(r.error, "start /nonexistent/program: No such file or directory");
  EXPECT_TRUE(r.output.empty());

  s.argv = {"kestrix-no-such-program"};
  r = run_child(s);
  EXPECT_EQ(r.end, ChildResult::End::kStartFailed);
  EXPECT_EQ(r.error, "exec: \"kestrix-no-such-program\": executable file not found in $PATH");
}

TEST(RunChild, UsesTheGivenDirectoryAndEnvironment) {
  ChildSpec s = sh("echo \"$FOO\"; pwd; echo \"${HOME-unset}\"");
  // The environment is replaced, so HOME is unset and the PATH given here reaches only the shell.
  s.argv[0] = "sh";  // found through the caller's PATH
  s.dir = "/tmp";
  s.env = std::vector<std::string>{"FOO=bar", "PATH=/usr/bin:/bin"};
  ChildResult r = run_child(s);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.output, "bar\n/tmp\nunset\n");
}

TEST(RunChild, ChildSeesNoForeignDescriptorsAndDefaultSigpipe) {
  // Opened without O_CLOEXEC, so only the closefrom action keeps it out of the child; `yes | head`
  // ends quietly only if SIGPIPE is back at its default.
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(fd, 3);
  auto old = ::signal(SIGPIPE, SIG_IGN);
  ChildResult r = run_child(sh("test -e /proc/$$/fd/" + std::to_string(fd) +
                               " && echo leaked || echo closed; yes | head -n 1"));
  ::signal(SIGPIPE, old);
  ::close(fd);
  // With SIGPIPE ignored, `yes` would complain about a broken pipe.
  EXPECT_EQ(r.output, "closed\ny\n");
}

}  // namespace
}  // namespace kestrix
