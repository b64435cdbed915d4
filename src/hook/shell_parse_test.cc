/*
 * Drives parse_shell through its public header and checks the order of the simple commands it
 * finds, nested substitutions included, by comparing a flattened text form. Further tests cover
 * word flags, function and assignment names, refused input and the nesting bound.
 */
#include "hook/shell_parse.h"

#include <gtest/gtest.h>

namespace kestrix::hook {
namespace {

// The command words of every simple command, joined: "ls -l|git status".
std::string shape(const ParsedShell& p) {
  // Commands are joined by | whatever operator separated them, and assignments get a leading = so
  // they can be told apart from words.
  std::string out;
  for (const auto& c : p.commands) {
    if (!out.empty()) out += "|";
    std::string cmd;
    for (const auto& a : c.assignments) cmd += (cmd.empty() ? "" : " ") + ("=" + a.text);
    for (const auto& w : c.words) cmd += (cmd.empty() ? "" : " ") + w.text;
    out += cmd;
  }
  return out;
}

struct ShapeCase {
  const char* line;
  const char* shape;
};

// Inner commands come before the command that contains them, as in "cat <<<\"$(whoami)\"" giving
// whoami|cat. Redirections, their targets and reserved words never appear.
TEST(ShellParse, SplitsIntoSimpleCommands) {
  const ShapeCase cases[] = {
      {"ls -la", "ls -la"},
      {"ls | grep x && make || true; echo done &", "ls|grep x|make|true|echo done"},
      {"ls |& cat", "ls|cat"},
      {"ls\ngit status\n", "ls|git status"},
      {"FOO=1 BAR=2 make all", "=FOO=1 =BAR=2 make all"},
      {"X=1", "=X=1"},
      {"\"A\"=1 ls", "A=1 ls"},  // a quoted name makes no assignment
      {"2>/dev/null ls >out 2>&1 <in", "ls"},
      {"ls &>/dev/null; ls &>>log", "ls|ls"},
      {"cat <<<\"$(whoami)\"", "whoami|cat"},
      {"echo 'a b' \"c d\" e\\ f", "echo a b c d e f"},
      {"echo a#b # comment $(rm -rf /)", "echo a#b"},
      {"echo \\\nhi", "echo hi"},
      {"if [ -f x ]; then ls; elif true; then :; else git; fi", "[ -f x ]|ls|true|:|git"},
      {"for f in a $(git ls-files) c; do cat \"$f\"; done", "git ls-files|cat $f"},
      {"for ((i=0; i<$(nproc); i++)); do make; done", "nproc|make"},
      {"for f do echo $f; done", "echo $f"},
      {"while read l; do grep \"$l\" f; done < list", "read l|grep $l f"},
      {"(cd sub; make) && { ls; }", "cd sub|make|ls"},
      {"! grep -q x f", "grep -q x f"},
      {"time -p make", "make"},
      {"[[ $(git rev-parse HEAD) == x && -n y ]] && ls", "git rev-parse HEAD|ls"},
      {"(( $(wc -l < f) > 3 ))", "wc -l"},
      {"echo $(( 1 + $(id -u) ))", "id -u|echo $(( 1 + $(id -u) ))"},
      {"echo ${x:-$(whoami)} `hostname`", "whoami|hostname|echo ${x:-$(whoami)} `hostname`"},
      {"diff <(ls a) >(tee b)", "ls a|tee b|diff <(ls a) >(tee b)"},
      {"a=(1 $(git log) 3) ls", "git log|=a=(1 $(git log) 3) ls"},
      {"f() { rm -f x; }; f", "rm -f x|f"},
      {"function g { ls; }", "ls"},
      {"function h() ( ls )", "ls"},
  };
  for (const auto& c : cases) {
    auto p = parse_shell(c.line);
    // ASSERT stops at the first line that fails to parse and prints the parser's message with it.
    ASSERT_TRUE(p.has_value()) << c.line << ": " << p.error();
    EXPECT_EQ(shape(*p), c.shape) << c.line;
  }
}

// In the last case, the ) and quotes inside the quoted here-document are body text rather than
// tokens, so the enclosing $( closes only at the final ).
TEST(ShellParse, HereDocumentsOnlyExpandWhenTheDelimiterIsUnquoted) {
  const ShapeCase cases[] = {
      {"cat <<EOF\nhello $(whoami)\n`id`\nEOF\nls", "whoami|id|cat|ls"},
      {"cat <<'EOF'\nhello $(whoami)\nEOF\nls", "cat|ls"},
      {"cat <<-\"EOF\"\n\t$(whoami)\n\tEOF\n", "cat"},
      {"cat <<A <<B\n$(one)\nA\n$(two)\nB\n", "one|two|cat"},
      // The usual form of a commit message written by an agent.
      {"git commit -m \"$(cat <<'EOF'\nFix it (really)\n\nBody \"quoted\" $(not run)\nEOF\n)\"",
       "cat|git commit -m $(cat <<'EOF'\nFix it (really)\n\nBody \"quoted\" $(not run)\nEOF\n)"},
  };
  for (const auto& c : cases) {
    auto p = parse_shell(c.line);
    ASSERT_TRUE(p.has_value()) << c.line << ": " << p.error();
    EXPECT_EQ(shape(*p), c.shape) << c.line;
  }
}

TEST(ShellParse, MarksWordsTheShellWouldExpand) {
  struct Case {
    const char* line;
    bool literal;
    bool quoted;
    bool tilde;
  };
  const Case cases[] = {
      {"ls", true, false, false},
      {"'ls'", true, true, false},
      {"l\\s", true, true, false},
      {"$CMD", false, false, false},
      {"\"$CMD\"", false, true, false},
      {"${CMD}", false, false, false},
      {"$'\\x6cs'", false, false, false},
      {"l*", false, false, false},
      {"l?", false, false, false},
      {"[ab]x", false, false, false},
      {"[", true, false, false},
      {"{a,b}", false, false, false},
      {"{}", true, false, false},
      {"~/bin/x", true, false, true},
      {"'~'/x", true, true, false},
      {"$(which ls)", false, false, false},
  };
  for (const auto& c : cases) {
    auto p = parse_shell(c.line);
    ASSERT_TRUE(p.has_value()) << c.line << ": " << p.error();
    ASSERT_FALSE(p->commands.empty()) << c.line;
    // For "$(which ls)" the last command is the enclosing one, whose first word is the
    // substitution itself, because "which ls" was pushed first.
    const ShellWord& w = p->commands.back().words.at(0);
    EXPECT_EQ(w.literal, c.literal) << c.line;
    EXPECT_EQ(w.quoted, c.quoted) << c.line;
    EXPECT_EQ(w.tilde, c.tilde) << c.line;
  }
}

TEST(ShellParse, RecordsFunctionsAndAssignmentNames) {
  auto p = parse_shell("f() { :; }; function g { :; }; PATH+=:/x; A=1 ls");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->functions, (std::set<std::string>{"f", "g"}));
  // Index 2 holds the PATH assignment because "f() { :; }" and "function g { :; }" each add only
  // their ":" command, at 0 and 1.
  EXPECT_EQ(assignment_name(p->commands.at(2).assignments.at(0)), "PATH");
  EXPECT_EQ(assignment_name(p->commands.at(3).assignments.at(0)), "A");
  EXPECT_EQ(assignment_name(p->commands.at(3).words.at(0)), "");
}

// "ls (x)" fails at the function-definition check because x is not ), "fi ls" fails because no
// command may start after fi, and "echo $((ls) )" is read as arithmetic.
TEST(ShellParse, RefusesWhatItCannotFollow) {
  const char* cases[] = {
      "echo 'open",
      "echo \"open",
      "echo `open",
      "echo $(open",
      "echo ${open",
      "(ls",
      "ls)",
      "ls (x)",
      "case $x in a) ls;; esac",
      "coproc ls",
      "[[ -n x",
      "ls >",
      "for ; do ls; done",
      "echo $((ls) )",
      "fi ls",
  };
  for (const char* line : cases) {
    auto p = parse_shell(line);
    EXPECT_FALSE(p.has_value()) << line;
    if (!p) {
      EXPECT_FALSE(p.error().empty()) << line;
    }
  }
}

TEST(ShellParse, BoundsNesting) {
  std::string deep;
  // 200 levels is far past kMaxDepth, and the check matches only the words "too deeply" in the
  // message.
  for (int i = 0; i < 200; ++i) deep += "$(";
  deep += "ls";
  for (int i = 0; i < 200; ++i) deep += ")";
  auto p = parse_shell("echo " + deep);
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().find("too deeply"), std::string::npos);
}

}  // namespace
}  // namespace kestrix::hook
