/*
 * Checks the JSON body reader against worked examples: readRecord's rules for mapping members onto
 * fields and its error messages for the client, readJSON's extent, number and depth handling, and
 * the rewriting done by sanitizeJSONText. Most tests walk a table of inputs and expected results
 * and print the offending body when a row fails. Record tests go through readRec, which binds one
 * Rec to four fields.
 */
#include "helmgate/json_body.h"

#include <gtest/gtest.h>

namespace kestrix::helmgate {
namespace {

struct Rec {
  std::string name, yaml;
  std::int64_t version = 0;
  Time created;
};

// Each call fills a fresh Rec, so a field the body does not set keeps its default: empty strings,
// version 0 and a zero Time. The expected columns below rely on those defaults.
std::expected<Rec, Error> readRec(std::string_view body,
                                  JsonExtent extent = JsonExtent::kFirstValue) {
  Rec r;
  auto ok = readRecord(body, extent,
                       {{"name", &r.name},
                        {"yaml", &r.yaml},
                        {"version", &r.version},
                        {"created", &r.created}});
  if (!ok) return std::unexpected(ok.error());
  return r;
}

// In each row, a later duplicate wins whether it matched exactly or by case: "NAME" then "name"
// keeps "exact", and the reverse order keeps "fold". -0 reads as the integer 0, and
// 9223372036854775807, the int64 maximum, still fits. Bad bytes and lone surrogates become
// replacement characters, while a valid pair and an escaped backslash survive.
TEST(ReadRecord, FillsFieldsByTheRulesOfTheBody) {
  struct Case {
    std::string body;
    std::string name;
    std::int64_t version;
  } cases[] = {
      {R"({"name":"a","version":7})", "a", 7},
      {"null", "", 0},
      {" \n{\"name\":\"a\"} trailing garbage {", "a", 0},  // first value only
      {R"({"name":"a"}{"name":"b"})", "a", 0},
      {R"({"NAME":"upper"})", "upper", 0},
      {R"({"Name":"mixed","VERSION":3})", "mixed", 3},
      {R"({"name":"first","name":"second"})", "second", 0},
      {R"({"name":"kept","name":null})", "kept", 0},  // null leaves the field alone
      {R"({"NAME":"fold","name":"exact"})", "exact", 0},
      {R"({"name":"exact","NAME":"fold"})", "fold", 0},  // later member wins
      {R"({"unknown":{"deep":[1,2,{"x":true}]},"id":5,"name":"n"})", "n", 0},
      {R"({"version":-0})", "", 0},
      {R"({"version":9223372036854775807})", "", 9223372036854775807},
      {"{\"name\":\"bad \xFF byte\"}", "bad \xEF\xBF\xBD byte", 0},
      {R"({"name":"lone \ud800 high"})", "lone \xEF\xBF\xBD high", 0},
      {R"({"name":"lone \udc00 low"})", "lone \xEF\xBF\xBD low", 0},
      {R"({"name":"pair \ud83d\ude00"})", "pair \xF0\x9F\x98\x80", 0},
      {R"({"name":"\ud800\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80", 0},
      {R"({"name":"escaped \\ud800 text"})", "escaped \\ud800 text", 0},
  };
  for (const auto& c : cases) {
    auto r = readRec(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error().message();
    EXPECT_EQ(r->name, c.name) << c.body;
    EXPECT_EQ(r->version, c.version) << c.body;
  }
}

// The Kelvin member comes before "KİND". If the dotted-I key had matched, it would have
// overwritten kind, because later members win, so kind still holding "kelvin" proves that it
// matched nothing.
TEST(ReadRecord, FoldsCaseAsUnicodeSimpleFoldingDoes) {
  std::string status, kind;
  // "ſ" (U+017F) folds to "s" and the Kelvin sign (U+212A) to "k"; "İ" folds
  // to nothing ASCII.
  auto r = readRecord("{\"\xC5\xBFTATUS\":\"long s\",\"\xE2\x84\xAAIND\":\"kelvin\","
                      "\"K\xC4\xB0ND\":\"dotted\"}",
                      JsonExtent::kFirstValue, {{"status", &status}, {"kind", &kind}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(status, "long s");
  EXPECT_EQ(kind, "kelvin");
}

// formatTime must give back exactly the text that was read, including the +02:00 offset and the
// single fractional digit.
TEST(ReadRecord, ReadsTimesKeepingTheirOffset) {
  auto r = readRec(R"({"created":"2025-03-01T14:05:09.5+02:00"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(formatTime(r->created), "2025-03-01T14:05:09.5+02:00");
  r = readRec(R"({"created":null})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->created.isZero());
}

// 1e2 is refused as an integer although its value is 100. 9223372036854775808 is one past the
// int64 maximum. {"name":"ok","name":5} fails even though its first member was fine, because one
// wrong-typed member refuses the whole input. A raw newline inside a string is not rewritten and
// stays a syntax error.
TEST(ReadRecord, RefusesBadBodiesWithTheReadersMessage) {
  struct Case {
    std::string body;
    std::string message_part;
  } cases[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"{\"name\":", "unexpected end of input"},
      {"{name:1}", "syntax error"},
      {"[1,2]", "expected a JSON object, got array"},
      {"\"text\"", "expected a JSON object, got string"},
      {"12", "expected a JSON object, got number"},
      {"true", "expected a JSON object, got boolean"},
      {R"({"name":5})", "field \"name\": expected a string, got number"},
      {R"({"name":["a"]})", "field \"name\": expected a string, got array"},
      {R"({"version":"7"})", "field \"version\": expected an integer, got string"},
      {R"({"version":1.5})", "field \"version\": expected an integer, got a non-integer number"},
      {R"({"version":1e2})", "expected an integer"},
      {R"({"version":9223372036854775808})", "out of range"},
      {R"({"created":"yesterday"})", "field \"created\": parsing time \"yesterday\""},
      {R"({"created":12})", "field \"created\": expected an RFC 3339 time string, got number"},
      {R"({"name":"ok","name":5})", "expected a string"},
      {"{\"name\":\"raw\ncontrol\"}", "syntax error"},
  };
  for (const auto& c : cases) {
    auto r = readRec(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_NE(r.error().message().find(c.message_part), std::string::npos)
        << c.body << " → " << r.error().message();
  }
}

// kExactlyOne accepts white space around the value but nothing else after it. Trailing commas, NaN
// and "1e400" of either sign are refused, while 1e308 still fits in a double.
TEST(ReadJSON, ExactlyOneValueForExports) {
  for (std::string ok : {"null", " {\"a\":1} \n", "[]", "\"s\"", "-0", "1e308"}) {
    EXPECT_TRUE(readJSON(ok, JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles)) << ok;
  }
  for (std::string bad : {"", "{} {}", "{}x", "1 2", "1e400", "-1e400", "[1,]", "NaN",
                          "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(readJSON(bad, JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles)) << bad;
  }
  auto overflow = readJSON("1e400", JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
  EXPECT_NE(overflow.error().message().find("number overflow"), std::string::npos);
}

// Every element comes back as a float. Each zero written with a minus sign keeps its sign bit,
// even inside an object; plain 0 does not. 12345678901234567890 is too large for int64 and becomes
// the nearest double.
TEST(ReadJSON, HoldsNumbersAsDoublesAndKeepsNegativeZero) {
  auto v = readJSON(R"([-0, 0, -0.0, -0e3, 12345678901234567890, 1, {"a":-0}])",
                    JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
  ASSERT_TRUE(v);
  for (const auto& e : *v) {
    if (e.is_object()) {
      EXPECT_TRUE(std::signbit(e["a"].get<double>()));
      continue;
    }
    EXPECT_TRUE(e.is_number_float()) << e;
  }
  EXPECT_TRUE(std::signbit((*v)[0].get<double>()));
  EXPECT_FALSE(std::signbit((*v)[1].get<double>()));
  EXPECT_TRUE(std::signbit((*v)[2].get<double>()));
  EXPECT_TRUE(std::signbit((*v)[3].get<double>()));
  EXPECT_EQ((*v)[4].get<double>(), 12345678901234567890.0);
  // Strings are left alone.
  auto s = readJSON(R"(["-0", "a-0"])", JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
  EXPECT_EQ((*s)[0], "-0");
  EXPECT_EQ((*s)[1], "a-0");
}

TEST(ReadJSON, LaterDuplicateWinsAtEveryLevel) {
  auto v = readJSON(R"({"a":1,"b":{"c":1,"c":2},"a":3})", JsonExtent::kExactlyOne);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 3);
  EXPECT_EQ((*v)["b"]["c"], 2);
}

// 10000 nested arrays is the deepest input accepted, and one more level gives the exact message.
// The last input is 4194304 unclosed brackets, read with kFirstValue.
TEST(ReadJSON, RefusesNestingBeyondTheLimit) {
  std::string ok(10000, '[');
  ok += std::string(10000, ']');
  EXPECT_TRUE(readJSON(ok, JsonExtent::kExactlyOne));
  std::string deep(10001, '[');
  deep += std::string(10001, ']');
  auto r = readJSON(deep, JsonExtent::kExactlyOne);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "exceeded max depth");
  // Much deeper input must fail the same way, not exhaust the stack.
  std::string huge(1 << 22, '[');
  EXPECT_FALSE(readJSON(huge, JsonExtent::kFirstValue));
}

TEST(Sanitize, RewritesOnlyInsideStringsAndNegativeZero) {
  struct Case {
    std::string in, out;
    bool negZero;
  } cases[] = {
      {R"({"a":"\ud800"})", R"({"a":"\ufffd"})", false},
      {R"({"a":"\ud800\u0041"})", R"({"a":"\ufffd\u0041"})", false},
      {R"({"a":"\\ud800"})", R"({"a":"\\ud800"})", false},
      {"\"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},         // overlong
      {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // surrogate
      {"\"\xE2\x82\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},              // cut short
      {"[-0,-0.5,-0e1,-01,\"-0\"]", "[-0.0,-0.5,-0e1,-01,\"-0\"]", true},
      {"-0", "-0.0", true},
      {"-0", "-0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeJSONText(c.in, c.negZero), c.out) << c.in;
}

}  // namespace
}  // namespace kestrix::helmgate
