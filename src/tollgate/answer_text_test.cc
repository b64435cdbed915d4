/*
 * Pins the exact text of number_text and answer_text: where the notation switches to exponent
 * form, the sign of zero, both ends of the binary64 range, byte ordering of member names and raw
 * strings.
 */
#include "tollgate/answer_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrix::tollgate {
namespace {

using nlohmann::json;

// 9007199254740993.0 rounds to the nearest binary64, 9007199254740992, before it is formatted,
// which is why the expected digits end in 2.
TEST(NumberText, ShortestGeneralNotation) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {424, "424"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {123456, "123456"},
      {123456.7, "123456.7"},
      {999999.5, "999999.5"},
      // The exponent form starts at 1e6, not at 1e21.
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.in), c.want) << c.in;
  }
}

TEST(AnswerText, NothingDecodedIsAnEmptyMap) {
  EXPECT_EQ(answer_text(std::nullopt), "map[]");
  // An empty object and no answer at all render the same text.
  EXPECT_EQ(answer_text(json::object()), "map[]");
}

TEST(AnswerText, UnverifiedAnswer) {
  const json answer = {
      {"ok", false},
      {"message", "signed-supervisor SSE bypass not verified \u2014 failed deployment"},
      {"error", "sse_bypass_unverified"}};
  // Members come out as error, message, ok whatever order they were written in, and the em dash
  // passes through as its UTF-8 bytes.
  EXPECT_EQ(answer_text(answer),
            "map[error:sse_bypass_unverified message:signed-supervisor SSE bypass not verified "
            "\u2014 failed deployment ok:false]");
}

TEST(AnswerText, ValuesOfEveryKind) {
  const json answer = json::parse(R"({
    "z": null, "b": true, "n": 424, "f": 0.5, "big": 1e21, "s": "two words",
    "a": [1, "x", null, [], {"k": "v"}], "o": {"y": {}, "x": [true, false]},
    "": "empty name", "B": "upper sorts first"
  })");
  // Names sort by byte: the empty name first, then uppercase B before any lowercase letter; nested
  // arrays, empty containers and null keep the same forms.
  EXPECT_EQ(answer_text(answer),
            "map[:empty name B:upper sorts first a:[1 x <nil> [] map[k:v]] b:true big:1e+21 f:0.5 "
            "n:424 o:map[x:[true false] y:map[]] s:two words z:<nil>]");
}

TEST(AnswerText, StringsAreWrittenRaw) {
  // No quoting or escaping: the text goes to a terminal or a CI log as is.
  const json answer = {{"m", "a\"b\\c <&> \u00e9"}};
  EXPECT_EQ(answer_text(answer), "map[m:a\"b\\c <&> \u00e9]");
}

}  // namespace
}  // namespace kestrix::tollgate
