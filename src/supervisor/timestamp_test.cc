/*
 * Checks the fraction-width rules of rfc3339_utc at fixed instants, and that the current time ends
 * in the numeric offset.
 */
#include "supervisor/timestamp.h"

#include <gtest/gtest.h>

namespace kestrix::supervisor {
namespace {

TEST(Timestamp, FractionDigitsFollowThePrecision) {
  struct Case {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2025-03-01T14:05:09+00:00"},
      {120'000'000, "2025-03-01T14:05:09.120+00:00"},
      {1'000, "2025-03-01T14:05:09.000001+00:00"},
      {123'456'000, "2025-03-01T14:05:09.123456+00:00"},
      {1, "2025-03-01T14:05:09.000000001+00:00"},
      {999'999'999, "2025-03-01T14:05:09.999999999+00:00"},
  };
  // All cases share one second, so only the fraction part differs between the expected texts.
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(1740837909, c.nanos), c.text);
}

TEST(Timestamp, NowEndsWithNumericOffset) {
  std::string now = rfc3339_utc_now();
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  EXPECT_EQ(now.find('Z'), std::string::npos);
}

}  // namespace
}  // namespace kestrix::supervisor
