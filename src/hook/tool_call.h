// map_event turns one agent's pre-tool event (the JSON that Claude Code,
// Gemini CLI or Codex writes to the hook's standard input) into the questions
// the supervisor answers: paths read, paths written, programs started and
// network requests sent.
//
//   Claude Code (PreToolUse)  Read Grep Glob LS | Write Edit MultiEdit
//                             NotebookEdit | Bash | WebFetch
//   Gemini CLI (BeforeTool)   read_file read_many_files list_directory glob
//                             search_file_content | write_file replace |
//                             run_shell_command | web_fetch
//   Codex (PreToolUse)        Bash (command as text or argument vector) |
//                             apply_patch (every file the patch names)
//
// An event that is not JSON, names another event, lacks a field the tool needs
// or names a tool not listed gives a Refusal with a reason for a person: the
// hook denies rather than guess.
//
// Reads the file system (symbolic links, programs on PATH); otherwise
// stateless and thread-safe.
#ifndef KESTRIX_HOOK_TOOL_CALL_H_
#define KESTRIX_HOOK_TOOL_CALL_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::hook {

enum class Agent { kClaude, kGemini, kCodex };

// The kind of action a tool call is, as the control plane records denials.
enum class ActionKind { kRead, kWrite, kExec, kNet, kUnknown };

// "fs.read", "fs.write", "exec", "net"; "hook" for a call the hook could not
// classify.
std::string_view action_name(ActionKind kind);

struct NetQuestion {
  std::string host;
  uint16_t port = 0;
  std::string path;
};

// Everything the supervisor must allow for the tool call to go ahead.
struct Questions {
  std::vector<std::string> fs_reads;
  std::vector<std::string> fs_writes;
  std::vector<std::string> exec;
  std::vector<NetQuestion> net;

  size_t count() const { return fs_reads.size() + fs_writes.size() + exec.size() + net.size(); }
};

struct ToolCall {
  std::string tool;
  ActionKind kind = ActionKind::kUnknown;
  Questions questions;
};

struct Refusal {
  ActionKind kind = ActionKind::kUnknown;
  std::string reason;
};

// What the hook knows of its surroundings besides the event.
struct HookEnv {
  std::string path;  // PATH, for programs named without "/"
  std::string home;  // HOME, for "~"
  bool cdpath = false;
};

// The expected "hook_event_name" of each agent's pre-tool event.
std::string_view expected_event(Agent agent);

std::expected<ToolCall, Refusal> map_event(Agent agent, std::string_view event_json, const HookEnv& env);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_TOOL_CALL_H_
