#include "hook/shell_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

#include "hook/file_paths.h"
#include "hook/shell_parse.h"

namespace kestrix::hook {
namespace {

using Words = std::vector<ShellWord>;

constexpr int kMaxShellDepth = 8;
// More possible working directories than this and the line is too tangled to
// follow.
constexpr size_t kMaxCwds = 16;

// Builtins that start no program and run no hidden text.
constexpr std::string_view kPlainBuiltins[] = {
    ":",       "[",        "test",     "true",     "false",   "echo",     "printf",  "pwd",
    "cd",      "pushd",    "popd",     "dirs",     "export",  "declare",  "typeset", "local",
    "readonly", "unset",   "shift",    "set",      "shopt",   "read",     "mapfile", "readarray",
    "let",     "return",   "exit",     "break",    "continue", "wait",    "jobs",    "bg",
    "fg",      "kill",     "disown",   "suspend",  "umask",   "ulimit",   "times",   "type",
    "help",    "history",  "logout",   "getopts",  "caller",  "compgen",  "complete", "compopt",
    "unalias",
};

// Builtins that run text kestrix cannot see, or change which program a name
// starts.
constexpr std::string_view kOpaqueBuiltins[] = {
    "eval", "source", ".", "alias", "enable", "hash", "trap", "fc", "bind",
};

// Builtins through which a line can set PATH.
constexpr std::string_view kVariableSetters[] = {
    "export", "declare", "typeset", "local", "readonly", "read",
    "printf", "unset",   "mapfile", "readarray", "getopts",
};

constexpr std::string_view kShells[] = {
    "sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "rbash",
};

// Tables are plain arrays: nothing to build when the program starts.
template <size_t N>
bool in(const std::string_view (&table)[N], std::string_view name) {
  return std::ranges::find(table, name) != std::end(table);
}

std::string quoted_name(std::string_view s) { return "`" + std::string(s) + "`"; }

std::string_view base_name(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool is_executable_file(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool names_path_variable(const ShellWord& w) {
  return w.text == "PATH" || assignment_name(w) == "PATH" || w.text.starts_with("PATH=") ||
         w.text.starts_with("PATH+=");
}

class Resolver {
 public:
  Resolver(const ShellEnv& env, int depth) : env_(env), depth_(depth) {
    if (!env.cwd.empty() && env.cwd.front() == '/') {
      cwds_.push_back(lexical_normal(env.cwd));
    } else {
      cwd_unknown_ = true;
    }
  }

  // Resolves every command of a parsed line. `as_shell` false: the one command
  // is an argument vector started without a shell.
  bool run(const ParsedShell& parsed, bool as_shell) {
    as_shell_ = as_shell;
    functions_ = parsed.functions;
    if (as_shell) {
      scan_path_changes(parsed);
      scan_cd_targets(parsed);
    }
    for (const SimpleCommand& c : parsed.commands) {
      if (c.words.empty()) continue;
      if (!resolve(c.words, 0, c.assignments, true)) return false;
    }
    return true;
  }

  std::vector<std::string> take_programs() { return std::move(programs_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // False (with error_ set) for a path the process check would misread.
  bool add_program(std::string p) {
    // The supervisor reads "PATH@sha256:DIGEST" as a pinned identity and
    // judges only PATH: a program file named so would pass as another one.
    if (p.find("@sha256:") != std::string::npos) {
      return fail("the program path " + quoted_name(p) + " holds \"@sha256:\", so kestrix cannot check it");
    }
    for (const auto& e : programs_) {
      if (e == p) return true;
    }
    programs_.push_back(std::move(p));
    return true;
  }

  // Index of the word that names what runs, past `builtin` and `command`.
  static size_t effective_word(const Words& words) {
    size_t i = 0;
    while (i < words.size() && words[i].literal &&
           (words[i].text == "builtin" || words[i].text == "command")) {
      ++i;
      while (i < words.size() && words[i].text.starts_with("-")) ++i;
    }
    return i;
  }

  // Any way the line sets PATH makes every later name lookup uncertain; taken
  // for the whole line so that loops and order do not matter.
  void scan_path_changes(const ParsedShell& parsed) {
    for (const SimpleCommand& c : parsed.commands) {
      if (c.words.empty()) {
        for (const auto& a : c.assignments) {
          if (assignment_name(a) == "PATH") path_changed_ = true;
        }
        continue;
      }
      size_t i = effective_word(c.words);
      if (i >= c.words.size() || !in(kVariableSetters, c.words[i].text)) continue;
      for (size_t j = i + 1; j < c.words.size(); ++j) {
        if (names_path_variable(c.words[j])) path_changed_ = true;
      }
    }
  }

  // Every directory any `cd`/`pushd` of the line may lead to, wherever it
  // stands: the working directory of a relative program is then one of them.
  void scan_cd_targets(const ParsedShell& parsed) {
    std::vector<std::string> targets;
    for (const SimpleCommand& c : parsed.commands) {
      size_t i = effective_word(c.words);
      if (i >= c.words.size() || !c.words[i].literal) continue;
      const std::string& name = c.words[i].text;
      if (name != "cd" && name != "pushd") continue;
      size_t j = i + 1;
      bool rotate = false;
      while (j < c.words.size()) {
        const ShellWord& a = c.words[j];
        if (a.literal && a.text == "--") {
          ++j;
          break;
        }
        if (a.literal && name == "pushd" && a.text.size() > 1 &&
            (a.text[0] == '+' || (a.text[0] == '-' && std::isdigit(static_cast<unsigned char>(a.text[1]))))) {
          rotate = true;  // pushd +N: a directory already on the stack
          break;
        }
        if (a.literal && a.text.size() > 1 && a.text[0] == '-') {
          ++j;
          continue;
        }
        break;
      }
      if (rotate) continue;
      if (j >= c.words.size()) {
        if (name == "pushd") continue;  // swaps with a directory already seen
        if (env_.home.empty()) {
          cwd_unknown_ = true;
        } else {
          targets.push_back(env_.home);
        }
        continue;
      }
      const ShellWord& t = c.words[j];
      if (!t.literal || t.text == "-") {
        cwd_unknown_ = true;
        continue;
      }
      std::string target = t.text;
      if (target.empty()) continue;  // cd "" stays where it is
      if (t.tilde) {
        auto expanded = expand_tilde(target, env_.home);
        if (!expanded) {
          cwd_unknown_ = true;
          continue;
        }
        target = *expanded;
      }
      if (env_.cdpath && target.front() != '/') {
        cwd_unknown_ = true;
        continue;
      }
      targets.push_back(target);
    }
    if (cwd_unknown_) return;
    // Without loops each cd runs at most once, so chains of at most that many
    // cds (in any order, to stay on the safe side) cover every directory. With
    // loops a relative cd may compound: follow it until nothing new comes up
    // or there are too many to check.
    size_t rounds = parsed.repeats ? kMaxCwds + 1 : targets.size();
    for (size_t round = 0; round < rounds; ++round) {
      bool grew = false;
      std::vector<std::string> bases = cwds_;
      for (const std::string& t : targets) {
        for (const std::string& b : bases) {
          std::string next = absolute_from(b, t);
          bool known = false;
          for (const auto& e : cwds_) known = known || e == next;
          if (known) continue;
          cwds_.push_back(std::move(next));
          grew = true;
          if (cwds_.size() > kMaxCwds) {
            cwd_unknown_ = true;
            return;
          }
        }
      }
      if (!grew) break;
    }
  }

  // Finds `name` on `path_var` as the shell does; false with error_ set when
  // it cannot be known, true with `found` empty when it is not there.
  bool look_up(const std::string& name, const std::string& path_var, std::vector<std::string>& found) {
    if (path_changed_) {
      return fail("the command changes PATH, so kestrix cannot tell which program " +
                  quoted_name(name) + " is; give its full path");
    }
    std::vector<std::string_view> entries;
    bool relative = false;
    std::string_view rest = path_var;
    for (;;) {
      size_t colon = rest.find(':');
      std::string_view e = rest.substr(0, colon);
      entries.push_back(e);
      if (e.empty() || e.front() != '/') relative = true;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (relative && cwd_unknown_) {
      return fail("PATH holds a relative directory and kestrix cannot tell the working directory, so " +
                  quoted_name(name) + " cannot be found safely");
    }
    // With relative entries the answer depends on the working directory: look
    // from each one the line may be in.
    std::vector<std::string> bases = relative ? cwds_ : std::vector<std::string>{""};
    for (const std::string& base : bases) {
      for (std::string_view e : entries) {
        std::string dir = (e.empty() || e.front() != '/') ? absolute_from(base, e.empty() ? "." : e)
                                                          : std::string(e);
        std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate)) {
          found.push_back(lexical_normal(candidate));
          break;
        }
      }
    }
    return true;
  }

  // Resolves the command words[i...]; `assignments` are its prefix NAME=value
  // words; `functions_ok` says whether a shell function may answer the name.
  bool resolve(const Words& words, size_t i, const Words& assignments, bool functions_ok,
               const std::string* path_override = nullptr) {
    const ShellWord& w = words[i];
    if (!w.literal) {
      return fail("the program name " + quoted_name(w.text) +
                  " is only known when the command runs, so kestrix cannot check it");
    }
    for (const auto& a : assignments) {
      if (assignment_name(a) == "PATH") {
        return fail("the command sets PATH for " + quoted_name(w.text) +
                    ", so kestrix cannot tell which program runs; give its full path");
      }
    }
    std::string name = w.text;
    if (w.tilde) {
      auto expanded = expand_tilde(name, env_.home);
      if (!expanded) return fail("kestrix cannot tell which home " + quoted_name(name) + " is in");
      name = *expanded;
    }
    if (name.empty()) return fail("the command has an empty program name");

    if (name.find('/') == std::string::npos) {
      if (as_shell_) {
        if (name == "exec") return resolve_exec(words, i + 1);
        if (name == "command") return resolve_command_builtin(words, i + 1);
        if (name == "builtin") {
          if (i + 1 < words.size() && in(kOpaqueBuiltins, words[i + 1].text)) {
            return fail(quoted_name(words[i + 1].text) +
                        " runs commands that kestrix cannot see; run them directly");
          }
          return true;
        }
        if (in(kOpaqueBuiltins, name)) {
          return fail(quoted_name(name) + " runs commands that kestrix cannot see; run them directly");
        }
        if (in(kPlainBuiltins, name)) return true;
      }
      std::vector<std::string> found;
      if (!look_up(name, path_override ? *path_override : env_.path, found)) return false;
      if (found.empty()) {
        if (as_shell_ && functions_ok && functions_.contains(name)) return true;
        return fail(quoted_name(name) + " is not a program on PATH, so kestrix cannot check it");
      }
      for (const auto& p : found) {
        if (!add_program(p) || !follow(p, words, i)) return false;
      }
      return true;
    }

    if (name.front() == '/') {
      std::string p = lexical_normal(name);
      return add_program(p) && follow(p, words, i);
    }
    if (cwd_unknown_) {
      return fail("kestrix cannot tell the working directory that " + quoted_name(name) +
                  " runs from; give its full path");
    }
    std::vector<std::string> bases = cwds_;
    for (const std::string& base : bases) {
      std::string p = absolute_from(base, name);
      if (!add_program(p) || !follow(p, words, i)) return false;
    }
    return true;
  }

  // exec [-cl] [-a NAME] [command [args]]
  bool resolve_exec(const Words& words, size_t i) {
    while (i < words.size() && words[i].literal && words[i].text.starts_with("-")) {
      if (words[i].text == "--") {
        ++i;
        break;
      }
      i += words[i].text == "-a" ? 2 : 1;
    }
    if (i >= words.size()) return true;  // only redirections
    return resolve(words, i, {}, false);
  }

  // command [-pVv] command [args]: -v/-V only describe; -p searches a default PATH.
  bool resolve_command_builtin(const Words& words, size_t i) {
    bool describe = false;
    bool default_path = false;
    while (i < words.size() && words[i].literal && words[i].text.size() > 1 &&
           words[i].text.front() == '-') {
      if (words[i].text == "--") {
        ++i;
        break;
      }
      for (char c : std::string_view(words[i].text).substr(1)) {
        if (c == 'v' || c == 'V') describe = true;
        if (c == 'p') default_path = true;
      }
      ++i;
    }
    if (describe || i >= words.size()) return true;
    static const std::string kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";
    return resolve(words, i, {}, false, default_path ? &kDefaultPath : nullptr);
  }

  // Programs that the started program itself runs from its arguments.
  bool follow(const std::string& program, const Words& words, size_t i) {
    std::string_view base = base_name(program);
    if (in(kShells, base)) return follow_shell(base, words, i + 1);
    if (base == "find") return follow_find(words, i + 1);
    return true;
  }

  bool follow_shell(std::string_view shell, const Words& words, size_t i) {
    bool command_mode = false;
    bool from_stdin = false;
    while (i < words.size()) {
      const ShellWord& a = words[i];
      if (!a.literal && command_mode) break;  // the command string itself
      if (!a.literal) {
        return fail("the options given to " + quoted_name(shell) +
                    " are only known when the command runs, so kestrix cannot check them");
      }
      const std::string& t = a.text;
      if (t == "--" || t == "-") {
        ++i;
        break;
      }
      if (t.starts_with("--")) {
        if (t == "--version" || t == "--help") return true;
        i += (t == "--rcfile" || t == "--init-file") ? 2 : 1;
        continue;
      }
      if (t.size() > 1 && (t[0] == '-' || t[0] == '+')) {
        size_t takes = 0;
        for (char c : std::string_view(t).substr(1)) {
          if (c == 'c') command_mode = true;
          if (c == 's') from_stdin = true;
          if (c == 'o' || c == 'O') ++takes;
        }
        i += 1 + takes;
        continue;
      }
      break;
    }
    if (command_mode) {
      if (i >= words.size()) return fail(quoted_name(std::string(shell) + " -c") + " is given no command");
      const ShellWord& text = words[i];
      if (!text.literal) {
        return fail("the command given to " + quoted_name(std::string(shell) + " -c") +
                    " is only known when it runs, so kestrix cannot check it");
      }
      return follow_text(text.text);
    }
    if (from_stdin || i >= words.size()) {
      return fail(quoted_name(shell) +
                  " would read its commands from standard input, which kestrix cannot see; "
                  "pass them with -c instead");
    }
    return true;  // a script file: the shell itself is the program checked
  }

  bool follow_find(const Words& words, size_t i) {
    for (; i < words.size(); ++i) {
      const std::string& t = words[i].text;
      if (!words[i].literal || (t != "-exec" && t != "-execdir" && t != "-ok" && t != "-okdir")) continue;
      size_t start = i + 1;
      size_t end = start;
      while (end < words.size() && !(words[end].text == ";" || words[end].text == "+")) ++end;
      if (start >= end) return fail("`find " + t + "` names no program");
      Words sub(words.begin() + static_cast<std::ptrdiff_t>(start),
                words.begin() + static_cast<std::ptrdiff_t>(end));
      bool saved = as_shell_;
      as_shell_ = false;  // find starts programs directly, no builtins
      bool ok = resolve(sub, 0, {}, false);
      as_shell_ = saved;
      if (!ok) return false;
      i = end;
    }
    return true;
  }

  // The command string of `sh -c`: a new shell with this one's surroundings.
  bool follow_text(const std::string& text) {
    if (depth_ + 1 > kMaxShellDepth) return fail("the command nests shells too deeply");
    auto parsed = parse_shell(text);
    if (!parsed) return fail(parsed.error());
    ShellEnv inner = env_;
    if (cwd_unknown_ || cwds_.size() != 1) {
      inner.cwd.clear();
    } else {
      inner.cwd = cwds_.front();
    }
    Resolver sub(inner, depth_ + 1);
    sub.path_changed_ = path_changed_;
    if (!sub.run(*parsed, true)) return fail(sub.error());
    for (auto& p : sub.take_programs()) {
      if (!add_program(std::move(p))) return false;
    }
    return true;
  }

  const ShellEnv& env_;
  int depth_;
  bool as_shell_ = true;
  std::vector<std::string> cwds_;
  bool cwd_unknown_ = false;
  bool path_changed_ = false;
  std::set<std::string> functions_;
  std::vector<std::string> programs_;
  std::string error_;
};

}  // namespace

std::expected<std::vector<std::string>, std::string> programs_started(std::string_view command,
                                                                      const ShellEnv& env) {
  auto parsed = parse_shell(command);
  if (!parsed) return std::unexpected(parsed.error());
  Resolver r(env, 0);
  if (!r.run(*parsed, true)) return std::unexpected(r.error());
  return r.take_programs();
}

std::expected<std::vector<std::string>, std::string> programs_started_argv(
    const std::vector<std::string>& argv, const ShellEnv& env) {
  if (argv.empty()) return std::unexpected("the command is empty");
  ParsedShell parsed;
  SimpleCommand c;
  for (const auto& a : argv) {
    ShellWord w;
    w.text = a;
    c.words.push_back(std::move(w));
  }
  parsed.commands.push_back(std::move(c));
  Resolver r(env, 0);
  if (!r.run(parsed, false)) return std::unexpected(r.error());
  return r.take_programs();
}

}  // namespace kestrix::hook
