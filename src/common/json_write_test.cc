#include "common/json_write.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(JsonString, StandardEscapes) {
  EXPECT_EQ(json_quote("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json_quote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  EXPECT_EQ(json_quote(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\"");
  EXPECT_EQ(json_quote("<ſ>&\u2028"), "\"<ſ>&\u2028\"");
}

TEST(JsonString, HtmlSafeEscapes) {
  EXPECT_EQ(json_quote("<a>&\u2028\u2029", JsonEscapes::kHtmlSafe),
            R"("\u003ca\u003e\u0026\u2028\u2029")");
}

TEST(JsonString, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(json_quote("a\xff" "b\xed\xa0\x80"), "\"a\uFFFDb\uFFFD\uFFFD\uFFFD\"");
  EXPECT_EQ(json_quote("\uFFFD"), "\"\uFFFD\"") << "a real U+FFFD stays";
}

TEST(EsNumber, MatchesEcmaScriptLayout) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {1.0, "1"},         {100, "100"},           {0.5, "0.5"},      {-1.5, "-1.5"},
      {1e21, "1e+21"},    {1e20, "100000000000000000000"},           {1e-7, "1e-7"},
      {1e-6, "0.000001"}, {123.456, "123.456"},   {0.1, "0.1"},      {-0.0, "-0"},
      {1.5e300, "1.5e+300"}, {9007199254740993.0, "9007199254740992"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(es_number(c.d), c.text) << c.text;
}

TEST(WriteJson, IndentedAndCompactLayouts) {
  nlohmann::ordered_json v = {{"b", 1}, {"a", nlohmann::json::array()}, {"c", {{"x", true}}},
                              {"d", nlohmann::json::object()}};
  EXPECT_EQ(write_json(v, 0, JsonEscapes::kStandard), R"({"b":1,"a":[],"c":{"x":true},"d":{}})");
  EXPECT_EQ(write_json(v, 2, JsonEscapes::kStandard),
            "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {\n    \"x\": true\n  },\n  \"d\": {}\n}");
  nlohmann::json sorted = {{"b", 1}, {"a", {1, 2.5, nullptr}}};
  EXPECT_EQ(write_json(sorted, 2, JsonEscapes::kHtmlSafe),
            "{\n  \"a\": [\n    1,\n    2.5,\n    null\n  ],\n  \"b\": 1\n}");
}

}  // namespace
}  // namespace kestrix
