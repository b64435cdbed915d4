/*
 * Parses one agent's pre-tool event, checks its envelope fields and dispatches on the tool name to
 * a per-agent table that turns tool_input into Questions. A Mapper holds the tool name,
 * tool_input, the event's cwd and HookEnv. Its text lookup records a non-text value in error_,
 * which later helpers check, so a bad field becomes a Refusal instead of being skipped. file,
 * directory, shell and fetch each build a ToolCall of one ActionKind. Paths go through
 * resolve_target and are deduplicated.
 */
#include "hook/tool_call.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

#include "hook/fetch_url.h"
#include "hook/file_paths.h"
#include "hook/shell_programs.h"

namespace kestrix::hook {
namespace {

using nlohmann::json;
using Result = std::expected<ToolCall, Refusal>;

// Every Refusal reason gets the "kestrix: " prefix here, so callers pass only the bare sentence.
std::unexpected<Refusal> refuse(ActionKind kind, std::string reason) {
  return std::unexpected(Refusal{kind, "kestrix: " + std::move(reason)});
}

// Linear scan that keeps the first occurrence in place, so paths stay in the order they were met.
void add_unique(std::vector<std::string>& v, const std::string& s) {
  for (const auto& e : v) {
    if (e == s) return;
  }
  v.push_back(s);
}

// Reads one tool call: the event's cwd, its tool_input and the helpers that
// turn members of tool_input into questions.
class Mapper {
 public:
  Mapper(std::string tool, const json& input, std::string cwd, const HookEnv& env)
      : tool_(std::move(tool)), input_(input), cwd_(std::move(cwd)), env_(env) {}

  // The first of `names` present in tool_input, which must be a string.
  // nullopt when none is present; error_ set when one is not a string.
  std::optional<std::string> text(std::initializer_list<const char*> names) {
    // Names are tried in order, and an absent or null member counts as missing. A present
    // non-string stops the search with error_ set. For read_file, a null file_path followed by a
    // string path returns path.
    for (const char* n : names) {
      auto it = input_.find(n);
      if (it == input_.end() || it->is_null()) continue;
      if (!it->is_string()) {
        error_ = "the " + tool_ + " call's " + n + " is not text";
        return std::nullopt;
      }
      return it->get<std::string>();
    }
    return std::nullopt;
  }

  // A recorded type error wins over the "has no" message. Otherwise names are joined with " or ",
  // as in "has no url or prompt".
  Result missing(ActionKind kind, std::initializer_list<const char*> names) {
    if (!error_.empty()) return refuse(kind, error_);
    std::string list;
    for (const char* n : names) {
      if (!list.empty()) list += " or ";
      list += n;
    }
    return refuse(kind, "the " + tool_ + " call has no " + list + ", so kestrix cannot check it");
  }

  // A file the tool reads or writes.
  Result file(ActionKind kind, std::initializer_list<const char*> names) {
    auto p = text(names);
    if (!p) return missing(kind, names);
    ToolCall call{tool_, kind, {}};
    if (auto err = add_path(call, kind, *p)) return refuse(kind, *err);
    return call;
  }

  // A directory the tool reads below (default: the working directory), with
  // an optional glob pattern whose fixed leading directories narrow it.
  Result directory(std::initializer_list<const char*> dir_names, const char* pattern_name) {
    // The directory and the pattern are both read before any fallback, so a non-text value in
    // either refuses the call.
    auto dir = text(dir_names);
    if (!error_.empty()) return refuse(ActionKind::kRead, error_);
    std::optional<std::string> pattern;
    if (pattern_name != nullptr) {
      pattern = text({pattern_name});
      if (!error_.empty()) return refuse(ActionKind::kRead, error_);
    }
    // An empty or absent directory falls back to the event's cwd. If both are empty, nothing can
    // be checked.
    std::string where = dir && !dir->empty() ? *dir : cwd_;
    if (where.empty()) {
      return refuse(ActionKind::kRead, "the " + tool_ + " call names no directory and the event has no cwd");
    }
    // The pattern's base replaces the directory when it starts with / or ~, and is appended to it
    // otherwise. With cwd /w and a base of src, the path asked about is /w/src. An empty base
    // leaves the directory unchanged.
    if (pattern) {
      std::string base = glob_base(*pattern);
      if (!base.empty() && (base.front() == '/' || base.front() == '~')) {
        where = base;
      } else if (!base.empty()) {
        where += "/" + base;
      }
    }
    ToolCall call{tool_, ActionKind::kRead, {}};
    if (auto err = add_path(call, ActionKind::kRead, where)) return refuse(ActionKind::kRead, *err);
    return call;
  }

  // std::nullopt on success, else the reason.
  std::optional<std::string> add_path(ToolCall& call, ActionKind kind, const std::string& p) {
    // One input can resolve to several paths, and any resolution failure refuses the whole call.
    // Results go to the write or read list by kind.
    auto targets = resolve_target(p, cwd_, env_.home);
    if (!targets) return targets.error();
    for (const auto& t : *targets) {
      add_unique(kind == ActionKind::kWrite ? call.questions.fs_writes : call.questions.fs_reads, t);
    }
    return std::nullopt;
  }

  // A shell command line, or an argument vector, run in `dir` (relative to
  // the event's cwd) or the event's cwd.
  Result shell(const json& command, const std::optional<std::string>& dir) {
    ShellEnv senv{cwd_, env_.path, env_.home, env_.cdpath};
    if (dir && !dir->empty()) {
      // An absolute dir is normalised on its own, and a relative one is joined only to an absolute
      // cwd. Otherwise the cwd is cleared rather than guessed.
      if (dir->front() == '/') {
        senv.cwd = lexical_normal(*dir);
      } else if (!cwd_.empty() && cwd_.front() == '/') {
        senv.cwd = absolute_from(cwd_, *dir);
      } else {
        senv.cwd.clear();
      }
    }
    std::expected<std::vector<std::string>, std::string> programs;
    // A string is parsed as a command line and a non-empty array of strings as an argument vector.
    // An empty array, an array holding a non-string, or any other type is refused.
    if (command.is_string()) {
      programs = programs_started(command.get_ref<const std::string&>(), senv);
    } else if (command.is_array() && !command.empty()) {
      std::vector<std::string> argv;
      for (const auto& a : command) {
        if (!a.is_string()) return refuse(ActionKind::kExec, "the " + tool_ + " call's command holds a value that is not text");
        argv.push_back(a.get<std::string>());
      }
      programs = programs_started_argv(argv, senv);
    } else {
      return refuse(ActionKind::kExec, "the " + tool_ + " call's command is neither text nor a list of words");
    }
    if (!programs) return refuse(ActionKind::kExec, programs.error());
    ToolCall call{tool_, ActionKind::kExec, {}};
    call.questions.exec = std::move(*programs);
    return call;
  }

  Result fetch(const std::vector<std::string>& urls) {
    // An empty list is refused, which is how a Gemini prompt with no URL in it ends.
    if (urls.empty()) return refuse(ActionKind::kNet, "the " + tool_ + " call names no http or https URL");
    ToolCall call{tool_, ActionKind::kNet, {}};
    // Every URL must parse, and the first that does not refuses the whole call.
    for (const auto& u : urls) {
      auto t = parse_fetch_url(u);
      if (!t) return refuse(ActionKind::kNet, "cannot check " + u + ": " + t.error());
      call.questions.net.push_back(NetQuestion{t->host, t->port, t->path});
    }
    return call;
  }

  const std::string& error() const { return error_; }
  const json& input() const { return input_; }
  const std::string& tool() const { return tool_; }

 private:
  std::string tool_;
  const json& input_;
  std::string cwd_;
  const HookEnv& env_;
  std::string error_;
};

Result unknown_tool(const std::string& tool) {
  return refuse(ActionKind::kUnknown, "the tool " + tool + " is not one that kestrix knows how to check, so it is blocked");
}

Result map_claude(Mapper& m) {
  const std::string& t = m.tool();
  if (t == "Read") return m.file(ActionKind::kRead, {"file_path"});
  if (t == "Write" || t == "Edit" || t == "MultiEdit") return m.file(ActionKind::kWrite, {"file_path"});
  if (t == "NotebookEdit") return m.file(ActionKind::kWrite, {"notebook_path"});
  if (t == "Grep" || t == "LS") return m.directory({"path"}, nullptr);
  if (t == "Glob") return m.directory({"path"}, "pattern");
  // Bash needs command to be a string before shell sees it, so a missing or non-string command is
  // reported as missing.
  if (t == "Bash") {
    auto it = m.input().find("command");
    if (it == m.input().end() || !it->is_string()) return m.missing(ActionKind::kExec, {"command"});
    return m.shell(*it, std::nullopt);
  }
  if (t == "WebFetch") {
    auto url = m.text({"url"});
    if (!url) return m.missing(ActionKind::kNet, {"url"});
    return m.fetch({*url});
  }
  return unknown_tool(t);
}

Result map_gemini(Mapper& m) {
  const std::string& t = m.tool();
  // Gemini tools accept several member names for the same path, tried in the order listed.
  if (t == "read_file") return m.file(ActionKind::kRead, {"file_path", "absolute_path", "path"});
  if (t == "write_file" || t == "replace") return m.file(ActionKind::kWrite, {"file_path", "absolute_path", "path"});
  if (t == "list_directory") return m.directory({"dir_path", "path"}, nullptr);
  if (t == "glob") return m.directory({"dir_path", "path"}, "pattern");
  if (t == "search_file_content" || t == "grep_search") return m.directory({"dir_path", "path"}, nullptr);
  // Reads both paths and include. Each entry is narrowed to its glob base, using "." when the base
  // is empty, and at least one entry across both lists is required.
  if (t == "read_many_files") {
    ToolCall call{t, ActionKind::kRead, {}};
    size_t seen = 0;
    for (const char* key : {"paths", "include"}) {
      auto it = m.input().find(key);
      if (it == m.input().end() || it->is_null()) continue;
      if (!it->is_array()) return refuse(ActionKind::kRead, "the read_many_files call's " + std::string(key) + " is not a list");
      for (const auto& p : *it) {
        if (!p.is_string()) return refuse(ActionKind::kRead, "the read_many_files call lists a path that is not text");
        std::string base = glob_base(p.get<std::string>());
        if (base.empty()) base = ".";
        if (auto err = m.add_path(call, ActionKind::kRead, base)) return refuse(ActionKind::kRead, *err);
        ++seen;
      }
    }
    if (seen == 0) return m.missing(ActionKind::kRead, {"paths"});
    return call;
  }
  if (t == "run_shell_command") {
    auto it = m.input().find("command");
    if (it == m.input().end() || !it->is_string()) return m.missing(ActionKind::kExec, {"command"});
    // A non-text directory or dir_path refuses the call. Otherwise the first text one becomes the
    // working directory.
    auto dir = m.text({"directory", "dir_path"});
    if (!m.error().empty()) return refuse(ActionKind::kExec, m.error());
    return m.shell(*it, dir);
  }
  if (t == "web_fetch") {
    // A text url is used on its own, and prompt is searched for URLs only when url is absent. A
    // non-text url refuses even when a prompt exists.
    auto url = m.text({"url"});
    if (!m.error().empty()) return refuse(ActionKind::kNet, m.error());
    if (url) return m.fetch({*url});
    auto prompt = m.text({"prompt"});
    if (!prompt) return m.missing(ActionKind::kNet, {"url", "prompt"});
    return m.fetch(find_urls(*prompt));
  }
  return unknown_tool(t);
}

// The files an apply_patch envelope adds, updates, deletes or moves to.
std::vector<std::string> patch_files(std::string_view patch) {
  // Collects the text after each marker at a line start, with a trailing \r removed. A file named
  // on both an Update File line and a Move to line is asked about under both names.
  static constexpr std::string_view kMarks[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: ",
                                                "*** Move to: "};
  std::vector<std::string> out;
  size_t i = 0;
  while (i < patch.size()) {
    size_t eol = patch.find('\n', i);
    std::string_view line = patch.substr(i, eol == std::string_view::npos ? std::string_view::npos : eol - i);
    i = eol == std::string_view::npos ? patch.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::string_view mark : kMarks) {
      if (line.starts_with(mark)) out.emplace_back(line.substr(mark.size()));
    }
  }
  return out;
}

Result map_codex(Mapper& m) {
  const std::string& t = m.tool();
  // Five tool names share the shell path. command is preferred, cmd is used when command is absent
  // or null, and shell decides whether the value is text or an argument vector.
  if (t == "Bash" || t == "shell" || t == "local_shell" || t == "exec_command" || t == "container.exec") {
    auto it = m.input().find("command");
    if (it == m.input().end() || it->is_null()) {
      it = m.input().find("cmd");
      if (it == m.input().end() || it->is_null()) return m.missing(ActionKind::kExec, {"command"});
    }
    auto dir = m.text({"workdir", "cwd"});
    if (!m.error().empty()) return refuse(ActionKind::kExec, m.error());
    return m.shell(*it, dir);
  }
  if (t == "apply_patch" || t == "Edit" || t == "Write") {
    std::string patch;
    // Strings, and string elements of arrays, from command, patch and input are joined, each
    // ending in a newline so every marker starts a line. Values of other types are ignored.
    for (const char* key : {"command", "patch", "input"}) {
      auto it = m.input().find(key);
      if (it == m.input().end()) continue;
      if (it->is_string()) patch += it->get<std::string>() + "\n";
      if (it->is_array()) {
        for (const auto& e : *it) {
          if (e.is_string()) patch += e.get<std::string>() + "\n";
        }
      }
    }
    auto files = patch_files(patch);
    if (files.empty()) return refuse(ActionKind::kWrite, "the " + t + " call names no file that kestrix can check");
    ToolCall call{t, ActionKind::kWrite, {}};
    for (const auto& f : files) {
      // A file named more than once in the patch is asked about once, through add_unique.
      if (auto err = m.add_path(call, ActionKind::kWrite, f)) return refuse(ActionKind::kWrite, *err);
    }
    return call;
  }
  return unknown_tool(t);
}

}  // namespace

std::string_view action_name(ActionKind kind) {
  switch (kind) {
    case ActionKind::kRead:
      return "fs.read";
    case ActionKind::kWrite:
      return "fs.write";
    case ActionKind::kExec:
      return "exec";
    case ActionKind::kNet:
      return "net";
    case ActionKind::kUnknown:
      break;
  }
  // kUnknown, and any value outside the enumerators, falls out of the switch to "hook".
  return "hook";
}

std::string_view expected_event(Agent agent) {
  return agent == Agent::kGemini ? "BeforeTool" : "PreToolUse";
}

std::expected<ToolCall, Refusal> map_event(Agent agent, std::string_view event_json, const HookEnv& env) {
  // Parsing without exceptions yields a discarded value on bad JSON, which the next line checks.
  json event = json::parse(event_json, nullptr, false);
  if (event.is_discarded()) return refuse(ActionKind::kUnknown, "the agent's event is not valid JSON, so the action is blocked");
  if (!event.is_object()) return refuse(ActionKind::kUnknown, "the agent's event is not a JSON object, so the action is blocked");

  auto name = event.find("hook_event_name");
  // A missing hook_event_name is accepted, but a present one must equal the agent's expected name.
  // A non-string one appears in the reason as its JSON text.
  if (name != event.end() && !(name->is_string() && name->get_ref<const std::string&>() == expected_event(agent))) {
    std::string got = name->is_string() ? name->get<std::string>() : name->dump();
    return refuse(ActionKind::kUnknown, "kestrix-hook answers " + std::string(expected_event(agent)) +
                                            " events, not " + got + ", so the action is blocked");
  }
  auto tool = event.find("tool_name");
  // tool_name must be a non-empty string and tool_input an object. cwd is optional and stays empty
  // when absent or not text.
  if (tool == event.end() || !tool->is_string() || tool->get_ref<const std::string&>().empty()) {
    return refuse(ActionKind::kUnknown, "the agent's event names no tool (tool_name), so the action is blocked");
  }
  auto input = event.find("tool_input");
  if (input == event.end() || !input->is_object()) {
    return refuse(ActionKind::kUnknown, "the agent's event has no tool_input object, so the action is blocked");
  }
  std::string cwd;
  auto c = event.find("cwd");
  if (c != event.end() && c->is_string()) cwd = c->get<std::string>();

  Mapper m(tool->get<std::string>(), *input, cwd, env);
  switch (agent) {
    case Agent::kClaude:
      return map_claude(m);
    case Agent::kGemini:
      return map_gemini(m);
    case Agent::kCodex:
      return map_codex(m);
  }
  // Reached only for an Agent value outside the three enumerators.
  return unknown_tool(m.tool());
}

}  // namespace kestrix::hook
