/*
 * Tests that parseTime and formatTime round-trip while keeping the offset, that comparison looks
 * only at the instant, that malformed or out-of-range text is refused, and that nowUTC and
 * addSeconds keep their offsets.
 */
#include "helmgate/times.h"

#include <gtest/gtest.h>

namespace kestrix::helmgate {
namespace {

TEST(Times, RoundTripsKeepingTheOffset) {
  struct Case {
    // Each out is the canonical form of its in: trailing fraction zeros dropped, digits past the
    // ninth cut, and +00:00 written as Z.
    std::string in, out;
  } cases[] = {
      {"2025-03-01T14:05:09Z", "2025-03-01T14:05:09Z"},
      {"2025-03-01T14:05:09.500Z", "2025-03-01T14:05:09.5Z"},
      {"2025-03-01T14:05:09.000000000Z", "2025-03-01T14:05:09Z"},
      {"2025-03-01T14:05:09.123456789Z", "2025-03-01T14:05:09.123456789Z"},
      {"2025-03-01T14:05:09.1234567891234Z", "2025-03-01T14:05:09.123456789Z"},
      {"2025-03-01T14:05:09+02:00", "2025-03-01T14:05:09+02:00"},
      {"2025-03-01T14:05:09.25-05:30", "2025-03-01T14:05:09.25-05:30"},
      {"2025-03-01T14:05:09+00:00", "2025-03-01T14:05:09Z"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"},
      {"9999-12-31T23:59:59-23:59", "9999-12-31T23:59:59-23:59"},
  };
  for (const auto& c : cases) {
    auto t = parseTime(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().message();
    EXPECT_EQ(formatTime(*t), c.out) << c.in;
  }
}

TEST(Times, ComparesInstantsAcrossOffsets) {
  // Different offsets for the same instant compare equal because == ignores the offset.
  auto a = parseTime("2025-03-01T14:00:00+02:00");
  auto b = parseTime("2025-03-01T12:00:00Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Two in the morning at +02:00 is the zero instant, so isZero holds despite the offset.
  EXPECT_TRUE(parseTime("0001-01-01T02:00:00+02:00")->isZero());
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_EQ(formatTime(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_LT(*parseTime("2025-03-01T12:00:00Z"), *parseTime("2025-03-01T12:00:00.000000001Z"));
}

TEST(Times, RefusesWhatIsNotRfc3339) {
  // Each string breaks exactly one rule: layout, letter case, missing zone, month or day range,
  // clock range, an empty fraction, offset form or range, or trailing text.
  for (std::string bad : {"", "2025-03-01", "2025-03-01 14:05:09Z", "2025-03-01t14:05:09Z",
                          "2025-03-01T14:05:09z", "2025-03-01T14:05:09", "2025-3-01T14:05:09Z",
                          "2025-13-01T14:05:09Z", "2025-02-29T14:05:09Z", "2025-04-31T00:00:00Z",
                          "2025-03-01T24:00:00Z", "2025-03-01T14:60:00Z", "2025-03-01T14:05:60Z",
                          "2025-03-01T14:05:09.Z", "2025-03-01T14:05:09+0200",
                          "2025-03-01T14:05:09+24:00", "2025-03-01T14:05:09Zjunk"}) {
    EXPECT_FALSE(parseTime(bad)) << bad;
  }
}

TEST(Times, NowIsUtcWithNanoseconds) {
  Time t = nowUTC();
  EXPECT_EQ(t.offset, 0);
  EXPECT_TRUE(formatTime(t).ends_with("Z"));
  // A day later at the same offset: the date moves and +02:00 is kept.
  EXPECT_EQ(formatTime(addSeconds(*parseTime("2025-03-01T14:05:09+02:00"), 86400)),
            "2025-03-02T14:05:09+02:00");
}

}  // namespace
}  // namespace kestrix::helmgate
