/*
 * Builds the same nested content twice, once through JsonOut calls and once as an ordered document
 * for write_json, and requires identical bytes. The content covers HTML-safe escapes, a negative
 * number, empty containers and arrays of objects. A top-level empty array must come out without
 * line breaks.
 */
#include "helmgate/json_out.h"

#include <gtest/gtest.h>

#include "common/json_write.h"

namespace kestrix::helmgate {
namespace {

// JsonOut must give exactly the bytes of the document writer.
TEST(JsonOut, MatchesTheDocumentWriter) {
  // ordered_json keeps members in insertion order, which must match the order of the JsonOut calls
  // below.
  nlohmann::ordered_json doc = {
      {"id", "a<b>&c\u2028"},
      {"n", -42},
      {"empty_list", nlohmann::ordered_json::array()},
      {"empty_object", nlohmann::ordered_json::object()},
      {"list", {{{"x", "1"}}, {{"y", "2"}, {"z", nlohmann::ordered_json::array()}}}},
  };
  std::string out;
  JsonOut w(out);
  w.beginObject();
  w.member("id", "a<b>&c\u2028");
  w.member("n", std::int64_t{-42});
  w.key("empty_list");
  w.beginArray();
  w.endArray();
  w.key("empty_object");
  w.beginObject();
  w.endObject();
  w.key("list");
  w.beginArray();
  w.beginObject();
  w.member("x", "1");
  w.endObject();
  w.beginObject();
  w.member("y", "2");
  w.key("z");
  w.beginArray();
  w.endArray();
  w.endObject();
  w.endArray();
  w.endObject();
  EXPECT_EQ(out, write_json(doc, 2, JsonEscapes::kHtmlSafe));
}

TEST(JsonOut, TopLevelEmptyArray) {
  std::string out;
  JsonOut w(out);
  w.beginArray();
  w.endArray();
  EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace kestrix::helmgate
