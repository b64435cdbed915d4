/*
 * Checks how map_event turns one agent's hook event JSON into an action kind plus the paths,
 * programs and network targets to check, or into a refusal. The fixture builds a temporary root
 * with a bin directory of stub executables, used as the only PATH entry, and an empty work
 * directory. map puts the real work directory in place of the W placeholder before the call, then
 * shortens the work and bin directories back to W and B in the answer, so the expected strings do
 * not depend on the machine. expect runs each agent's table of cases through map.
 */
#include "hook/tool_call.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrix::hook {
namespace {

namespace fs = std::filesystem;

// Events are written with "W" for the work directory; answers read
// "r:PATH w:PATH x:PROGRAM n:HOST:PORT/PATH" or "refused KIND: REASON".
class ToolCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory; remove_all clears anything left by an earlier run that had the same pid.
    root_ = fs::temp_directory_path() / ("kestrix-toolcall-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "work");
    // canonical needs the path to exist, so it runs after the directories are made; from here on
    // root_ is absolute with no symlinks, and map strips its prefixes in that form.
    root_ = fs::canonical(root_);
    // Each stub is a shell script with mode 0755, so it counts as an executable on PATH; names
    // outside this list, such as nosuch, resolve nowhere.
    for (const char* name : {"ls", "git", "cat", "bash"}) {
      std::ofstream(root_ / "bin" / name) << "#!/bin/sh\n";
      ::chmod((root_ / "bin" / name).c_str(), 0755);
    }
    // PATH holds only the bin directory, and the home directory matches the /home/dev paths used
    // in the cases.
    env_.path = (root_ / "bin").string();
    env_.home = "/home/dev";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns "ACTION tag:value ..." on success or "refused ACTION: REASON" on failure, with W and B
  // in place of the real work and bin prefixes.
  std::string map(Agent agent, std::string event) {
    std::string w = (root_ / "work").string();
    // Replaces only the W of each "W/", so "W/out.txt" becomes "<root>/work/out.txt"; the loop
    // repeats until no "W/" is left.
    for (size_t at; (at = event.find("W/")) != std::string::npos;) event.replace(at, 1, w);
    // A JSON string that is exactly "W", as in "cwd":"W", becomes the quoted work directory.
    for (size_t at; (at = event.find("\"W\"")) != std::string::npos;) event.replace(at, 3, "\"" + w + "\"");
    auto r = map_event(agent, event, env_);
    if (!r) return "refused " + std::string(action_name(r.error().kind)) + ": " + r.error().reason;
    std::string out = std::string(action_name(r->kind));
    // Prefixes are compared as text, work directory first and then bin, so "<root>/bin/git" is
    // shown as "B/git".
    auto add = [&](const char* tag, const std::string& v) {
      std::string s = v;
      if (s.starts_with(w)) s = "W" + s.substr(w.size());
      std::string b = (root_ / "bin").string();
      if (s.starts_with(b)) s = "B" + s.substr(b.size());
      out += std::string(" ") + tag + s;
    };
    // Reads, then writes, then programs, then network targets; within each group the order
    // map_event returned is kept, so the cases also check command order.
    for (const auto& p : r->questions.fs_reads) add("r:", p);
    for (const auto& p : r->questions.fs_writes) add("w:", p);
    for (const auto& p : r->questions.exec) add("x:", p);
    // The port is always printed, so a plain https URL shows as host:443.
    for (const auto& n : r->questions.net) add("n:", n.host + ":" + std::to_string(n.port) + n.path);
    return out;
  }

  fs::path root_;
  HookEnv env_;
};

// One table row: an event with W placeholders and the answer map should give.
struct Case {
  const char* event;
  const char* mapped;  // the whole answer, or a "refused ..." prefix
};

// Refusals are compared by prefix, which lets a row give only the start of a long reason; every
// other answer must match exactly. The event is printed on failure so the failing row can be
// found.
void expect(Agent agent, const std::vector<Case>& cases,
            const std::function<std::string(Agent, std::string)>& map) {
  for (const auto& c : cases) {
    std::string got = map(agent, c.event);
    std::string want = c.mapped;
    if (want.starts_with("refused")) {
      EXPECT_TRUE(got.starts_with(want)) << c.event << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, want) << c.event;
    }
  }
}

// Wraps the fixture's member map in a lambda capturing this, since expect is a free function.
#define MAP [this](Agent a, std::string e) { return map(a, std::move(e)); }

// Relative paths resolve against cwd and drop dot segments (src/../main.rs becomes W/main.rs);
// Grep with no path reads cwd; a Glob pattern is cut back to the directory before its first
// wildcard; Bash commands split at && and | into PATH lookups.
TEST_F(ToolCallTest, ClaudeCodeTools) {
  expect(Agent::kClaude,
         {
             {R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"/home/dev/.ssh/id_rsa"},"cwd":"W"})",
              "fs.read r:/home/dev/.ssh/id_rsa"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"src/../main.rs"},"cwd":"W"})",
              "fs.read r:W/main.rs"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Write","tool_input":{"file_path":"W/out.txt","content":"x"},"cwd":"W"})",
              "fs.write w:W/out.txt"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":{"file_path":"W/a","old_string":"x","new_string":"y"}})",
              "fs.write w:W/a"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"MultiEdit","tool_input":{"file_path":"W/a","edits":[]}})",
              "fs.write w:W/a"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"NotebookEdit","tool_input":{"notebook_path":"W/n.ipynb"}})",
              "fs.write w:W/n.ipynb"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Grep","tool_input":{"pattern":"BEGIN"},"cwd":"W"})",
              "fs.read r:W"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Grep","tool_input":{"pattern":".","path":"/home/dev/.ssh"},"cwd":"W"})",
              "fs.read r:/home/dev/.ssh"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Glob","tool_input":{"pattern":"/home/dev/.aws/*"},"cwd":"W"})",
              "fs.read r:/home/dev/.aws"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Glob","tool_input":{"pattern":"src/**/*.rs"},"cwd":"W"})",
              "fs.read r:W/src"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"LS","tool_input":{"path":"/etc"}})", "fs.read r:/etc"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git status && ls | cat","description":"d"},"cwd":"W"})",
              "exec x:B/git x:B/ls x:B/cat"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"cd /tmp && echo hi"},"cwd":"W"})",
              "exec"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"WebFetch","tool_input":{"url":"https://docs.example.com/a?b=1","prompt":"p"}})",
              "net n:docs.example.com:443/a?b=1"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"nosuch"},"cwd":"W"})",
              "refused exec: kestrix: `nosuch` is not a program on PATH"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"WebFetch","tool_input":{"url":"file:///etc/passwd"}})",
              "refused net: kestrix: cannot check file:///etc/passwd: only http and https URLs can be checked"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{}})",
              "refused fs.read: kestrix: the Read call has no file_path, so kestrix cannot check it"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":7}})",
              "refused fs.read: kestrix: the Read call's file_path is not text"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"rel.txt"}})",
              "refused fs.read: kestrix: the path rel.txt is relative and the event names no working directory"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{}})",
              "refused exec: kestrix: the Bash call has no command"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"TodoWrite","tool_input":{"todos":[]}})",
              "refused hook: kestrix: the tool TodoWrite is not one that kestrix knows how to check, so it is blocked"},
         },
         MAP);
}

// Gemini events must be named BeforeTool. A shell command's directory is taken relative to cwd, so
// ./go.sh in sub becomes W/sub/go.sh while ls is still found on PATH. web_fetch takes URLs from
// the prompt text: the trailing full stop is not part of the second URL, and its port 8080 is
// kept.
TEST_F(ToolCallTest, GeminiCliTools) {
  expect(Agent::kGemini,
         {
             {R"({"hook_event_name":"BeforeTool","tool_name":"read_file","tool_input":{"absolute_path":"/etc/hosts"},"cwd":"W"})",
              "fs.read r:/etc/hosts"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"read_file","tool_input":{"file_path":"README.md"},"cwd":"W"})",
              "fs.read r:W/README.md"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"write_file","tool_input":{"file_path":"W/x","content":""}})",
              "fs.write w:W/x"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"replace","tool_input":{"file_path":"W/x","old_string":"a","new_string":"b"}})",
              "fs.write w:W/x"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"list_directory","tool_input":{"dir_path":"/home/dev/.ssh"},"cwd":"W"})",
              "fs.read r:/home/dev/.ssh"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"search_file_content","tool_input":{"pattern":"x"},"cwd":"W"})",
              "fs.read r:W"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"read_many_files","tool_input":{"paths":["src/**/*.ts","/home/dev/.aws/*"]},"cwd":"W"})",
              "fs.read r:W/src r:/home/dev/.aws"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"run_shell_command","tool_input":{"command":"ls","directory":"sub"},"cwd":"W"})",
              "exec x:B/ls"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"run_shell_command","tool_input":{"command":"./go.sh","directory":"sub"},"cwd":"W"})",
              "exec x:W/sub/go.sh"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"web_fetch","tool_input":{"prompt":"Summarise https://a.example/x and http://b.example:8080/y."}})",
              "net n:a.example:443/x n:b.example:8080/y"},
             {R"({"hook_event_name":"BeforeTool","tool_name":"web_fetch","tool_input":{"prompt":"Summarise the news"}})",
              "refused net: kestrix: the web_fetch call names no http or https URL"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"read_file","tool_input":{"file_path":"/x"}})",
              "refused hook: kestrix: kestrix-hook answers BeforeTool events, not PreToolUse"},
         },
         MAP);
}

// Codex gives a command either as a string or as an argument list; with bash -lc the script is
// read too, and ./t resolves against workdir. Each Add, Update, Move to and Delete header of an
// apply_patch yields one write, in patch order.
TEST_F(ToolCallTest, CodexTools) {
  expect(Agent::kCodex,
         {
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git log | cat"},"cwd":"W"})",
              "exec x:B/git x:B/cat"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":["bash","-lc","ls && ./t"],"workdir":"W/sub"},"cwd":"W"})",
              "exec x:B/bash x:B/ls x:W/sub/t"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"apply_patch","tool_input":{"command":"*** Begin Patch\n*** Add File: a.txt\n+x\n*** Update File: src/b.rs\n*** Move to: /home/dev/.bashrc\n@@\n-a\n+b\n*** Delete File: c\n*** End Patch"},"cwd":"W"})",
              "fs.write w:W/a.txt w:W/src/b.rs w:/home/dev/.bashrc w:W/c"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"apply_patch","tool_input":{"command":"nothing"},"cwd":"W"})",
              "refused fs.write: kestrix: the apply_patch call names no file"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":[1]},"cwd":"W"})",
              "refused exec: kestrix: the Bash call's command holds a value that is not text"},
             {R"({"hook_event_name":"PreToolUse","tool_name":"mcp__fs__read","tool_input":{}})",
              "refused hook: kestrix: the tool mcp__fs__read is not one"},
         },
         MAP);
}

// The sixth row also matches a longer "... has no tool_input object" message, because refusals are
// compared by prefix only.
TEST_F(ToolCallTest, EventsThatCannotBeRead) {
  expect(Agent::kClaude,
         {
             {"", "refused hook: kestrix: the agent's event is not valid JSON"},
             {"{\"tool_name\":", "refused hook: kestrix: the agent's event is not valid JSON"},
             {"[1,2]", "refused hook: kestrix: the agent's event is not a JSON object"},
             {R"({"tool_input":{}})", "refused hook: kestrix: the agent's event names no tool"},
             {R"({"tool_name":"Read"})", "refused hook: kestrix: the agent's event has no tool_input object"},
             {R"({"tool_name":"Read","tool_input":"x"})", "refused hook: kestrix: the agent's event has no tool_input"},
             {R"({"hook_event_name":"PostToolUse","tool_name":"Read","tool_input":{}})",
              "refused hook: kestrix: kestrix-hook answers PreToolUse events, not PostToolUse"},
             // Without hook_event_name the event is still read.
             {R"({"tool_name":"Read","tool_input":{"file_path":"/etc/hosts"}})", "fs.read r:/etc/hosts"},
         },
         MAP);
}

}  // namespace
}  // namespace kestrix::hook
