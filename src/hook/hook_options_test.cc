#include "hook/hook_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrix::hook {
namespace {

std::expected<HookOptions, std::string> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kestrix-hook");
  return parse_hook_options(static_cast<int>(args.size()), args.data());
}

TEST(HookOptions, ReadsEveryOption) {
  auto o = parse({"--agent", "gemini", "--root", "/opt/k", "--cp-url=http://127.0.0.1:8080", "--limit", "0.5"});
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->agent, Agent::kGemini);
  EXPECT_EQ(o->agent_name, "gemini");
  EXPECT_EQ(o->root, "/opt/k");
  EXPECT_EQ(o->cp_url, "http://127.0.0.1:8080");
  EXPECT_EQ(o->limit, std::chrono::milliseconds(500));
  o = parse({"--agent=codex"});
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->agent, Agent::kCodex);
  EXPECT_EQ(o->root, "");
  EXPECT_EQ(o->limit, std::chrono::milliseconds(10000));
  EXPECT_TRUE(parse({"--help"})->help);
  EXPECT_TRUE(parse({"--agent", "x", "-h"})->help);
}

TEST(HookOptions, MistakesAreUsageErrors) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{}, "--agent is required"},
      {{"--agent"}, "--agent needs a value"},
      {{"--agent", "cursor"}, "--agent must be claude, gemini or codex, not cursor"},
      {{"--agent", "claude", "--bogus"}, "unknown argument --bogus"},
      {{"--agent", "claude", "extra"}, "unknown argument extra"},
      {{"--agent", "claude", "--limit", "0"}, "--limit must be a number of seconds from 0.05 to 600, not 0"},
      {{"--agent", "claude", "--limit", "5s"}, "not 5s"},
      {{"--agent", "claude", "--limit", "nan"}, "not nan"},
      {{"--agent", "claude", "--limit=1e9"}, "not 1e9"},
  };
  for (const auto& [args, says] : cases) {
    auto o = parse(args);
    ASSERT_FALSE(o.has_value()) << says;
    EXPECT_NE(o.error().find(says), std::string::npos) << o.error();
  }
}

}  // namespace
}  // namespace kestrix::hook
