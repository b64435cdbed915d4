#include "dlp/white_space.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicase.h>
#include <unictype.h>
#include <unistr.h>

#include <string>

namespace kestrix::dlp {
namespace {

std::string utf8(ucs4_t cp) {
  uint8_t buf[6];
  const int n = u8_uctomb(buf, cp, sizeof buf);
  return std::string(reinterpret_cast<const char*>(buf), n > 0 ? n : 0);
}

// libunistring's White_Space property is the oracle for every code point:
// for the byte-level scanning functions and for the pattern class alike.
TEST(WhiteSpace, AgreesWithUnicodeWhiteSpaceForEveryCodePoint) {
  const RE2 whole("^" + std::string(kWhiteSpaceClass) + "$");
  ASSERT_TRUE(whole.ok()) << whole.error();
  int count = 0;
  for (ucs4_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string ch = utf8(cp);
    const bool expected = uc_is_property_white_space(cp);
    count += expected;
    const std::string text = "x" + ch + "y";
    ASSERT_EQ(white_space_at(text, 1), expected ? ch.size() : 0) << std::hex << cp;
    ASSERT_EQ(white_space_before(text, 1 + ch.size()), expected ? ch.size() : 0) << std::hex << cp;
    ASSERT_EQ(RE2::FullMatch(ch, whole), expected) << std::hex << cp;
  }
  EXPECT_EQ(count, 25);
}

TEST(WhiteSpace, CutCharactersAreNotWhiteSpace) {
  const std::string nbsp = "\u00a0";
  const std::string ideographic = "\u3000";
  // Cut characters are not white space.
  EXPECT_EQ(white_space_at(std::string_view(nbsp).substr(0, 1), 0), 0u);
  EXPECT_EQ(white_space_at(std::string_view(ideographic).substr(0, 2), 0), 0u);
  EXPECT_EQ(white_space_at(nbsp, 2), 0u);
  EXPECT_EQ(white_space_before(nbsp, 0), 0u);
  EXPECT_EQ(white_space_before(std::string_view(ideographic).substr(1), 2), 0u);
  EXPECT_EQ(white_space_before(nbsp, 3), 0u);
}

}  // namespace
}  // namespace kestrix::dlp
