/*
 * Each test builds a temporary tree with two PATH directories of executable stub scripts and a
 * `work` directory, then runs `programs_started` or `programs_started_argv` against it. The
 * fixture's `env_` carries that working directory, PATH and home into every call. Results are
 * compared as one space-joined string with the tree's root shown as "R". Case tables either expect
 * an exact program list or an error whose message holds a given part.
 */
#include "hook/shell_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kestrix::hook {
namespace {

namespace fs = std::filesystem;

// A PATH of two directories with stand-in programs, and a work directory.
class ShellProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep concurrent runs and separate tests from sharing a
    // tree.
    root_ = fs::temp_directory_path() /
            ("kestrix-programs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run left behind, so a stale program cannot satisfy a lookup.
    fs::remove_all(root_);
    for (const char* name : {"ls", "git", "grep", "make", "cat", "whoami", "diff", "find", "bash", "sh",
                             "rm", "env", "echo", "tee"}) {
      program(root_ / "bin", name);
    }
    // `bin` stands before `bin2` on PATH, so `git` resolves to `bin/git`, and only `rustc` is
    // answered from `bin2`.
    program(root_ / "bin2", "git");   // shadowed by bin/git
    program(root_ / "bin2", "rustc");
    fs::create_directories(root_ / "work" / "sub");
    // Written without `program`, so it gets no chmod to 0755; the expected result is that it is
    // refused as "not a program on PATH".
    std::ofstream(root_ / "bin" / "not-executable") << "x";
    // An absolute cwd gives the Resolver exactly one known working directory to start from.
    env_.cwd = (root_ / "work").string();
    env_.path = (root_ / "bin").string() + ":" + (root_ / "bin2").string();
    // Nothing is created under this home; the tilde cases only compare the expanded text.
    env_.home = "/home/dev";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a shebang stub and makes it executable, so the stat-and-access check in the lookup
  // accepts it.
  static void program(const fs::path& dir, const char* name) {
    fs::create_directories(dir);
    std::ofstream(dir / name) << "#!/bin/sh\n";
    ::chmod((dir / name).c_str(), 0755);
  }

  // The programs, with the test's root written as "R".
  std::string run(const std::string& line) {
    auto r = programs_started(line, env_);
    if (!r) return "error: " + r.error();
    return join(*r);
  }
  std::string run_argv(const std::vector<std::string>& argv) {
    auto r = programs_started_argv(argv, env_);
    if (!r) return "error: " + r.error();
    return join(*r);
  }
  // Replaces the temporary root with "R", so a path like "<root>/bin/ls" becomes "R/bin/ls"; an
  // empty list gives "", which is what the builtin-only cases expect.
  std::string join(const std::vector<std::string>& v) {
    std::string out;
    std::string r = root_.string();
    for (std::string p : v) {
      if (p.starts_with(r)) p = "R" + p.substr(r.size());
      out += (out.empty() ? "" : " ") + p;
    }
    return out;
  }

  fs::path root_;
  ShellEnv env_;
};

struct Case {
  const char* line;
  const char* programs;  // or "error: ..." prefix to look for
};

void expect_cases(const std::function<std::string(const std::string&)>& run, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = run(c.line);
    std::string want = c.programs;
    // `substr(7)` drops the seven characters of "error: ", and the rest may appear anywhere in the
    // message.
    if (want.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with("error: ")) << c.line << " -> " << got;
      EXPECT_NE(got.find(want.substr(7)), std::string::npos) << c.line << " -> " << got;
    } else {
      EXPECT_EQ(got, want) << c.line;
    }
  }
}

// Lists come in first-seen order without repeats: in "ls | grep x | ls", `ls` appears once. The
// expectations also put programs inside substitutions and heredocs before the command that holds
// them.
TEST_F(ShellProgramsTest, NamesEveryProgramTheLineStarts) {
  expect_cases([this](const std::string& l) { return run(l); },
               {
                   {"ls -la", "R/bin/ls"},
                   {"git status && make test || rustc x.rs", "R/bin/git R/bin/make R/bin2/rustc"},
                   {"ls | grep x | ls", "R/bin/ls R/bin/grep"},
                   {"FOO=1 make", "R/bin/make"},
                   {"echo hi; cd sub; pwd; true; [ -f x ]; export A=1", ""},
                   {"echo $(whoami) `cat f`", "R/bin/whoami R/bin/cat"},
                   {"diff <(ls) <(git show)", "R/bin/ls R/bin/git R/bin/diff"},
                   {"cat <<EOF\n$(rm -rf x)\nEOF", "R/bin/rm R/bin/cat"},
                   {"cat <<'EOF'\n$(rm -rf x)\nEOF", "R/bin/cat"},
                   {"/usr/bin/../bin/tool --x", "/usr/bin/tool"},
                   {"\"/opt/my tools/run\"", "/opt/my tools/run"},
                   {"~/bin/tool", "/home/dev/bin/tool"},
                   {"\\ls", "R/bin/ls"},
                   {"exec make", "R/bin/make"},
                   {"exec >log 2>&1", ""},
                   {"command git log", "R/bin/git"},
                   {"command -v rustc", ""},
                   {"builtin cd /tmp", ""},
                   {"f() { rm -f x; }; f", "R/bin/rm"},
                   {"env make", "R/bin/env"},
                   {"time make", "R/bin/make"},
               });
}

// In the nested `bash -c` case `bash` appears once, because the inner line's programs go through
// the same repeat check as the outer ones.
TEST_F(ShellProgramsTest, FollowsShellCommandStringsAndFindExec) {
  expect_cases([this](const std::string& l) { return run(l); },
               {
                   {"bash -c 'rm -rf x'", "R/bin/bash R/bin/rm"},
                   {"bash -lc \"cd sub && make\"", "R/bin/bash R/bin/make"},
                   {"sh -o pipefail -ec 'git log | cat'", "R/bin/sh R/bin/git R/bin/cat"},
                   {"bash script.sh", "R/bin/bash"},
                   {"bash --version", "R/bin/bash"},
                   {"bash -c 'bash -c \"whoami\"'", "R/bin/bash R/bin/whoami"},
                   {"find . -name '*.o' -exec rm {} \\;", "R/bin/find R/bin/rm"},
                   {"find . -execdir bash -c 'cat x' \\; -ok git add {} +", "R/bin/find R/bin/bash R/bin/cat R/bin/git"},
                   {"find . -exec echo {} \\;", "R/bin/find R/bin/echo"},  // find starts /bin/echo, not the builtin
               });
}

// Every `cd` target counts wherever it stands in the line. In "(cd /opt) ; ../x" the directories
// are R/work and /opt, so `../x` gives R/x and /x. A relative `cd` inside a loop adds sub, sub/sub
// and so on until there are more than sixteen directories, and then the working directory counts
// as unknown.
TEST_F(ShellProgramsTest, RelativeProgramsRunFromEveryDirectoryACdMayReach) {
  expect_cases([this](const std::string& l) { return run(l); },
               {
                   {"./build.sh", "R/work/build.sh"},
                   {"tools/x", "R/work/tools/x"},
                   {"cd sub && ./run", "R/work/run R/work/sub/run"},
                   {"./run; cd sub", "R/work/run R/work/sub/run"},  // loops may run it after the cd
                   {"(cd /opt) ; ../x", "R/x /x"},
                   {"cd; ./x", "R/work/x /home/dev/x"},
                   {"cd $DIR && ./run", "error: working directory"},
                   {"cd - && ./run", "error: working directory"},
                   {"cd $DIR && make", "R/bin/make"},  // found on PATH: the directory does not matter
                   {"for i in 1 2 3; do cd sub; done; ./x", "error: working directory"},
                   {"while true; do cd sub; ./x; done", "error: working directory"},
               });
}

// "/bin/ls; export PATH=/x" succeeds because only name lookups on PATH are refused once the line
// changes PATH.
TEST_F(ShellProgramsTest, RefusesWhatItCannotName) {
  expect_cases([this](const std::string& l) { return run(l); },
               {
                   {"$CMD arg", "error: only known when the command runs"},
                   {"\"$(cat x)\" log", "error: only known when"},
                   {"l* x", "error: only known"},
                   {"PATH=/tmp/evil:$PATH ls", "error: sets PATH"},
                   {"export PATH=/tmp/evil:$PATH; ls", "error: changes PATH"},
                   {"ls; PATH=/x; git", "error: changes PATH"},
                   {"read PATH; git", "error: changes PATH"},
                   {"/bin/ls; export PATH=/x", "/bin/ls"},  // full paths do not depend on PATH
                   {"eval ls", "error: `eval` runs commands"},
                   {"source ./env.sh", "error: `source`"},
                   {". ./env.sh", "error: `.`"},
                   {"alias ls=rm", "error: `alias`"},
                   {"builtin eval ls", "error: `eval`"},
                   {"hash -p /tmp/evil ls", "error: `hash`"},
                   {"nosuch --flag", "error: `nosuch` is not a program on PATH"},
                   {"not-executable", "error: is not a program on PATH"},
                   {"echo ls | bash", "error: standard input"},
                   {"bash -s", "error: standard input"},
                   {"bash -c \"$CMD\"", "error: only known when it runs"},
                   {"bash -c", "error: is given no command"},
                   {"find . -exec $X \\;", "error: only known"},
                   {"case x in a) ls;; esac", "error: `case`"},
                   {"/workspace/tools/x@sha256:00 --run", "error: holds \"@sha256:\""},
                   {"echo 'open", "error: single quote"},
               });
}

TEST_F(ShellProgramsTest, ArgumentVectorsStartWithoutAShell) {
  EXPECT_EQ(run_argv({"ls", "-l"}), "R/bin/ls");
  EXPECT_EQ(run_argv({"echo", "x"}), "R/bin/echo");  // no builtins without a shell
  EXPECT_EQ(run_argv({"bash", "-lc", "cd sub && ./run && git status"}),
            "R/bin/bash R/work/run R/work/sub/run R/bin/git");
  // Without a shell, `$HOME` stays literal text, so the word is a relative path taken against
  // R/work.
  EXPECT_EQ(run_argv({"$HOME/x"}), "R/work/$HOME/x");  // execvp expands nothing
  EXPECT_EQ(run_argv({}), "error: the command is empty");
}

// Each round adds one more parent directory. The temporary tree sits shallow enough that the chain
// stops at "/" before the sixteen-directory limit, so the last path is "/x".
TEST_F(ShellProgramsTest, ALoopThatClimbsReachesEveryAncestor) {
  auto r = programs_started("for i in 1 2 3; do cd ..; done; ./x", env_);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->front(), (root_ / "work" / "x").string());
  EXPECT_EQ(r->back(), "/x");
}

TEST_F(ShellProgramsTest, UnknownWorkingDirectoryRefusesRelativeNames) {
  // An empty cwd marks the directory unknown. Relative names then fail, while names found in
  // absolute PATH entries still resolve.
  env_.cwd.clear();
  EXPECT_TRUE(run("./run").starts_with("error: kestrix cannot tell the working directory"));
  EXPECT_EQ(run("make && /bin/ls"), "R/bin/make /bin/ls");
  // A leading "." makes PATH relative, which cannot be searched without a known directory.
  env_.path = ".:" + env_.path;
  EXPECT_TRUE(run("make").starts_with("error: PATH holds a relative directory"));
}

TEST_F(ShellProgramsTest, RelativePathEntriesAreSearchedFromTheWorkingDirectory) {
  program(root_ / "work" / "node_modules" / ".bin", "tsc");
  // The relative entry is searched from R/work. `ls` is not found there, so it falls through to
  // R/bin.
  env_.path = "node_modules/.bin:" + env_.path;
  EXPECT_EQ(run("tsc -p ."), "R/work/node_modules/.bin/tsc");
  EXPECT_EQ(run("ls"), "R/bin/ls");
}

}  // namespace
}  // namespace kestrix::hook
