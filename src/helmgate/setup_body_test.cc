#include "helmgate/setup_body.h"

#include <gtest/gtest.h>

namespace kestrix::helmgate {
namespace {

TEST(ReadFlagBody, ReadsTheBooleanOrRefusesWithTheDecodersText) {
  struct Case {
    std::string body;
    std::optional<bool> flag;  // nullopt: refused
    std::string error;
  } cases[] = {
      {R"({"install": true})", true, ""},
      {R"({"install": false})", false, ""},
      {"{}", false, ""},
      {"null", false, ""},
      {R"({"install": null})", false, ""},
      {R"({"INSTALL": true})", true, ""},
      {R"({"install": true, "other": [1]} trailing)", true, ""},
      {"", std::nullopt, "EOF"},
      {" \r\n\t", std::nullopt, "EOF"},
      {R"({"install": "yes"})", std::nullopt, "field \"install\": expected a boolean, got string"},
      {R"({"install": 1})", std::nullopt, "field \"install\": expected a boolean, got number"},
      {"[true]", std::nullopt, "expected a JSON object, got array"},
      {"{", std::nullopt, "unexpected end of input"},
  };
  for (const auto& c : cases) {
    auto got = readFlagBody(c.body, "install");
    if (c.flag) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().message();
      EXPECT_EQ(*got, *c.flag) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_NE(got.error().message().find(c.error), std::string::npos)
          << c.body << " → " << got.error().message();
    }
  }
}

TEST(ReadTextsBody, ReadsAnObjectOfTexts) {
  auto got = readTextsBody(R"({"github_token": " t ", "openai_api_key": null, "x": "y"})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (std::map<std::string, std::string>{
                      {"github_token", " t "}, {"openai_api_key", ""}, {"x", "y"}}));
  got = readTextsBody("null");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(ReadTextsBody, ErrorsNeverQuoteTheBody) {
  const std::string secret = "sk-ant-SECRET";
  struct Case {
    std::string body, error;
  } cases[] = {
      {"", "EOF"},
      {"{\"anthropic_api_key\": \"" + secret + "\t\"}", "control character"},
      {"{\"anthropic_api_key\": \"" + secret + "", "missing closing quote"},
      {"{\"anthropic_api_key\": \"" + secret + "\" x}", "syntax error"},
      {"{\"anthropic_api_key\": \"" + secret + "\", \"openai_api_key\": 5}",
       "member \"openai_api_key\": expected a string, got number"},
      {"[\"" + secret + "\"]", "expected a JSON object, got array"},
      {"\"" + secret + "\"", "expected a JSON object, got string"},
  };
  for (const auto& c : cases) {
    auto got = readTextsBody(c.body);
    ASSERT_FALSE(got) << c.body;
    const std::string& message = got.error().message();
    EXPECT_NE(message.find(c.error), std::string::npos) << c.body << " → " << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kestrix::helmgate
