/*
 * Checks that allow and deny build decision records with fixed reason texts ("policy_allow",
 * "policy_deny") beside the caller's action and detail, and that to_string names each verdict. It
 * also checks that a record keeps its own copy of the detail text, and that to_compact_json writes
 * the four fields in a fixed key order with JSON string escaping.
 */
#include "policy/decision.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix::policy {
namespace {

TEST(Decision, AllowAndDenySetVerdictAndReason) {
  DecisionRecord a = allow("process", "binary allowed: /usr/bin/git");
  EXPECT_EQ(a.decision, Decision::Allow);
  EXPECT_EQ(a.reason, "policy_allow");
  EXPECT_EQ(a.action, "process");
  EXPECT_EQ(a.detail, "binary allowed: /usr/bin/git");
  DecisionRecord d = deny("network", "no endpoint allows x:1");
  EXPECT_EQ(d.decision, Decision::Deny);
  EXPECT_EQ(d.reason, "policy_deny");
  EXPECT_EQ(to_string(a.decision), "allow");
  EXPECT_EQ(to_string(d.decision), "deny");
}

// The caller's string is rewritten after the call, so the record's detail can only still match if
// the record holds its own copy.
TEST(Decision, RecordOwnsItsTexts) {
  std::string detail = "read grant (/w/**): /w/a";
  DecisionRecord r = allow("filesystem", detail);
  detail.assign("changed");
  EXPECT_EQ(r.detail, "read grant (/w/**): /w/a");
}

TEST(Decision, CompactJson) {
  struct Case {
    DecisionRecord record;
    const char* json;
  } cases[] = {
      {deny("filesystem", "write not granted: /etc/passwd"),
       R"({"decision":"deny","reason":"policy_deny","action":"filesystem","detail":"write not granted: /etc/passwd"})"},
      {allow("network", "GET h:1/a\"b\\c\nd\te\x01\x1f"),
       R"({"decision":"allow","reason":"policy_allow","action":"network","detail":"GET h:1/a\"b\\c\nd\te\u0001\u001f"})"},
      {deny("filesystem", "read not granted: /caf\xc3\xa9/\xe2\x80\x94/\xf0\x9f\x94\x91"),
       "{\"decision\":\"deny\",\"reason\":\"policy_deny\",\"action\":\"filesystem\","
       "\"detail\":\"read not granted: /caf\xc3\xa9/\xe2\x80\x94/\xf0\x9f\x94\x91\"}"},
      {DecisionRecord{Decision::Allow, "", "", ""},
       R"({"decision":"allow","reason":"","action":"","detail":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.record.to_compact_json(), c.json);
}

}  // namespace
}  // namespace kestrix::policy
