/*
 * Checks that read_decision accepts only a well-formed signed document whose decision matches the
 * exit status. Also checks that supervisor_call builds the expected argument vector and request
 * JSON for one, none or several questions.
 */
#include "hook/supervisor_client.h"

#include <gtest/gtest.h>

namespace kestrix::hook {
namespace {

// A document with every member read_decision requires (decision, detail and a signed object) plus
// members it ignores.
const char* kAllowDoc = R"({
  "decision": "allow",
  "reason": "r",
  "action": "filesystem",
  "detail": "read grant (/workspace/**): /workspace/a",
  "signed": {"payload_b64": "x"},
  "timestamp": "2025-01-01T00:00:00+00:00",
  "runtime": "kestrix-supervisor-stub/0.1.0"
}
)";
const char* kDenyDoc = R"({
  "decision": "deny",
  "reason": "r",
  "action": "filesystem",
  "detail": "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa",
  "signed": {"payload_b64": "x"}
}
)";

// Both documents pass with their matching status, and the allow document's action and the deny
// document's detail are copied into the Verdict.
TEST(ReadDecision, TakesOnlySignedDocumentsThatAgreeWithTheExitStatus) {
  auto v = read_decision(kAllowDoc, 0);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_TRUE(v->allow);
  EXPECT_EQ(v->action, "filesystem");
  v = read_decision(kDenyDoc, 2);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_FALSE(v->allow);
  EXPECT_EQ(v->detail, "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa");
  // A warning before the document is skipped.
  v = read_decision(std::string("warning: slow disk\n") + kDenyDoc, 2);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_FALSE(v->allow);
}

TEST(ReadDecision, EverythingElseIsNoDecision) {
  struct Case {
    std::string output;
    int exit_code;
    const char* says;
  };
  // Each case expects an error containing its says text. The first case shows summary dropping
  // "Caused by:" and the indentation before "io:". A document with status 1 fails before any
  // parsing. Status 2 with no brace reads as a refusal. Text after the object makes the parse
  // fail. The "maybe" case has a valid shape, so it fails only on agreement with the status.
  const Case cases[] = {
      {"Error: load install keys (run init-keys)\n\nCaused by:\n    io: No such file or directory\n", 1,
       "kestrix-supervisor made no decision: Error: load install keys (run init-keys); io: No such file or directory"},
      {"Error: load policy policy/max-boundary.yaml\n", 1, "made no decision: Error: load policy"},
      {"", 1, "made no decision: no message"},
      {kAllowDoc, 2, "does not agree with its exit status"},
      {kDenyDoc, 0, "does not agree with its exit status"},
      {kAllowDoc, 1, "made no decision"},
      {"error: unknown option --x\n", 2, "refused the question: error: unknown option --x"},
      {"", 0, "printed no decision"},
      {std::string(kAllowDoc) + "trailing text\n", 0, "cannot be read"},
      {R"({"decision":"allow","detail":"d"})", 0, "cannot be read"},  // not signed
      {R"({"decision":"allow","signed":{}})", 0, "cannot be read"},   // no detail
      {R"({"decision":"maybe","detail":"d","signed":{}})", 0, "does not agree"},
      {"{not json", 0, "cannot be read"},
  };
  for (const auto& c : cases) {
    auto v = read_decision(c.output, c.exit_code);
    ASSERT_FALSE(v.has_value()) << c.output;
    EXPECT_NE(v.error().find(c.says), std::string::npos) << v.error();
  }
}

// A single question of each kind yields its check subcommand after the shared policy and key
// options. The request file name "F" never appears, and no request JSON is produced.
TEST(SupervisorCall, OneQuestionUsesItsOwnCheck) {
  SupervisorSetup setup;
  setup.root = "/opt/kestrix";
  const std::vector<std::string> base = {"--policy", "/opt/kestrix/policy/max-boundary.yaml", "--keys",
                                         "/opt/kestrix/artifacts/keys/install"};
  auto with = [&](std::vector<std::string> tail) {
    auto v = base;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  Questions q;
  q.fs_reads = {"/a"};
  EXPECT_EQ(supervisor_call(q, setup, "F").args, with({"check-fs", "/a"}));
  q = {};
  q.fs_writes = {"/b"};
  EXPECT_EQ(supervisor_call(q, setup, "F").args, with({"check-fs", "/b", "--write"}));
  q = {};
  q.exec = {"/usr/bin/git"};
  EXPECT_EQ(supervisor_call(q, setup, "F").args, with({"check-exec", "/usr/bin/git"}));
  q = {};
  q.net = {{"github.com", 443, "/x?y"}};
  auto call = supervisor_call(q, setup, "F");
  EXPECT_EQ(call.args, with({"check-net", "github.com", "GET", "--port", "443", "--path", "/x?y"}));
  EXPECT_EQ(call.request_json, "");
}

TEST(SupervisorCall, NoneOrSeveralGoInOneEval) {
  SupervisorSetup setup;
  setup.root = "/r";
  Questions q;
  // Even an empty Questions goes to eval, with four empty lists, and the request file path is the
  // final argument.
  auto call = supervisor_call(q, setup, "/tmp/req");
  EXPECT_EQ(std::vector<std::string>(call.args.end() - 3, call.args.end()),
            (std::vector<std::string>{"eval", "--request-file", "/tmp/req"}));
  EXPECT_EQ(call.request_json, R"({"fs_reads":[],"fs_writes":[],"exec":[],"net":[]})");
  q.fs_reads = {"/a", "/b"};
  q.exec = {"/bin/sh"};
  q.net = {{"h", 80, "/"}};
  // Several questions keep their order within each list, and each net entry carries GET between
  // port and path in compact JSON.
  EXPECT_EQ(supervisor_call(q, setup, "/tmp/req").request_json,
            R"({"fs_reads":["/a","/b"],"fs_writes":[],"exec":["/bin/sh"],"net":[{"host":"h","port":80,"method":"GET","path":"/"}]})");
}

}  // namespace
}  // namespace kestrix::hook
