// parse_shell reads a POSIX/bash command line the way the shell would split it
// into simple commands, so that the hook can name every program the line
// starts. It does not run or expand anything: a word that the shell would
// expand (parameters, command substitutions, globs, brace lists) is marked as
// not literal, and the commands inside command substitutions, backquotes,
// process substitutions and unquoted here-documents are parsed too.
//
// The parser is deliberately strict: whatever it cannot follow with certainty
// (an unterminated quote, `case`, `coproc`, a stray parenthesis) is an error,
// and the caller treats an error as a reason to refuse the command.
//
// Stateless and thread-safe.
#ifndef KESTRIX_HOOK_SHELL_PARSE_H_
#define KESTRIX_HOOK_SHELL_PARSE_H_

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::hook {

struct ShellWord {
  // The word after quote removal. Parts that the shell would expand are kept as
  // written ("$HOME/x" stays "$HOME/x").
  std::string text;
  // True when the shell would use `text` as it stands: no expansion, no glob.
  bool literal = true;
  // True when any part of the word was quoted or escaped (so it is never a
  // reserved word).
  bool quoted = false;
  // True when the word starts with an unquoted "~" that the shell expands.
  bool tilde = false;
  // When the word has the form NAME=value or NAME+=value (NAME unquoted): the
  // position of that "=" in `text`; otherwise npos.
  size_t assign_eq = std::string::npos;
};

struct SimpleCommand {
  std::vector<ShellWord> assignments;  // NAME=value words before the command word
  std::vector<ShellWord> words;        // the command word and its arguments
};

struct ParsedShell {
  // Every simple command of the line, nested ones included, in source order.
  std::vector<SimpleCommand> commands;
  // Names of the shell functions the line defines.
  std::set<std::string> functions;
  // True when some commands may run more than once (a loop, or a function
  // that can be called again).
  bool repeats = false;
};

// Parses `text`; the error says in a short sentence what could not be followed.
std::expected<ParsedShell, std::string> parse_shell(std::string_view text);

// True when `word` has the form NAME=value or NAME+=value.
inline bool is_assignment(const ShellWord& word) { return word.assign_eq != std::string::npos; }

// The NAME of an assignment word (empty when it is none).
std::string assignment_name(const ShellWord& word);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_SHELL_PARSE_H_
