/*
 * Checks the canonical payload of documents read the way the sign endpoint reads them (numbers as
 * doubles), and that a non-finite number is refused.
 */
#include "helmgate/export_payload.h"

#include <gtest/gtest.h>

#include <limits>

#include "helmgate/json_body.h"

namespace kestrix::helmgate {
namespace {

TEST(ExportPayload, CanonicalForm) {
  // The cases cover key sorting at every level, byte order putting "B" before "a", a later
  // duplicate key winning, number forms (1e2 gives 100, 1e21 gives 1e+21, a 30-digit integer
  // rounds to a double), HTML-safe escaping of <, > and &, and invalid UTF-8 or a lone surrogate
  // becoming U+FFFD.
  struct Case {
    std::string body, payload;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {"null", "null"},
      {" [ 1.0 , 1e2, -0, 0.1, 1e21, 1e-7, 123456789012345678901234567890 ] ",
       "[1,100,-0,0.1,1e+21,1e-7,1.2345678901234568e+29]"},
      {R"({"z":{"y":[],"x":{}},"B":true,"a":false})", R"({"B":true,"a":false,"z":{"x":{},"y":[]}})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"("<tag> & \u2028\u2029 / \" \\ \b\f\n\r\t \u0001 \u007f")",
       R"("\u003ctag\u003e \u0026 \u2028\u2029 / \" \\ \b\f\n\r\t \u0001 )" "\x7f\""},
      {"\"\xFF\"", "\"\xEF\xBF\xBD\""},
      {R"("\ud800x")", "\"\xEF\xBF\xBDx\""},
      {R"({"\u00e9":1,"e":2,"\u0000":3})", "{\"\\u0000\":3,\"e\":2,\"\xC3\xA9\":1}"},
  };
  for (const auto& c : cases) {
    auto doc = readJSON(c.body, JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
    ASSERT_TRUE(doc) << c.body << ": " << doc.error().message();
    auto payload = exportPayload(*doc);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, c.payload) << c.body;
  }
}

TEST(ExportPayload, RefusesNumbersThatAreNotFinite) {
  // JSON text cannot spell infinity, so the value is built directly instead of read.
  EXPECT_FALSE(exportPayload(nlohmann::json::array({std::numeric_limits<double>::infinity()})));
}

}  // namespace
}  // namespace kestrix::helmgate
