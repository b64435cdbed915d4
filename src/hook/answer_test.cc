/*
 * Checks the exact bytes of each agent's answer: both deny forms, the escaping of the reason, and
 * allow as no objection.
 */
#include "hook/answer.h"

#include <gtest/gtest.h>

namespace kestrix::hook {
namespace {

TEST(Answer, DenyInEachAgentsForm) {
  const std::string reason = "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa";
  EXPECT_EQ(deny_answer(Agent::kClaude, reason),
            R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":")" +
                reason + "\"}}\n");
  // Codex takes the same deny form as Claude Code.
  EXPECT_EQ(deny_answer(Agent::kCodex, reason), deny_answer(Agent::kClaude, reason));
  EXPECT_EQ(deny_answer(Agent::kGemini, reason), R"({"decision":"deny","reason":")" + reason + "\"}\n");
}

TEST(Answer, ReasonsAreEscaped) {
  // Quotes, newline, backslash and a control byte are escaped, and é passes through unchanged.
  EXPECT_EQ(deny_answer(Agent::kGemini, "a \"b\"\n\\ é\x01"),
            "{\"decision\":\"deny\",\"reason\":\"a \\\"b\\\"\\n\\\\ é\\u0001\"}\n");
  // Bytes that are not UTF-8 cannot break the JSON.
  EXPECT_EQ(deny_answer(Agent::kGemini, "\xff"), "{\"decision\":\"deny\",\"reason\":\"\xef\xbf\xbd\"}\n");
}

TEST(Answer, AllowIsNoObjection) {
  EXPECT_EQ(allow_answer(Agent::kClaude), "");
  EXPECT_EQ(allow_answer(Agent::kCodex), "");
  EXPECT_EQ(allow_answer(Agent::kGemini), "{}\n");
}

}  // namespace
}  // namespace kestrix::hook
