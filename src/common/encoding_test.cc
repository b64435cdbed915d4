#include "common/encoding.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(Base64, RoundTripsAndUsesBothAlphabets) {
  const std::string bytes("\xfb\xff\xfe", 3);
  EXPECT_EQ(base64_encode(bytes), "+//+");
  EXPECT_EQ(base64url_encode_unpadded(bytes), "-__-");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64url_encode_unpadded("ab"), "YWI");
  EXPECT_EQ(base64_decode_strict("YWI="), "ab");
}

TEST(Base64, StrictDecodingRefusesAnythingButOneWholeEncoding) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},          {"YWJj", true},      {"YWI=", true},  {"YQ==", true},
      {"YWI", false},      // padding required
      {"YWJ=", false},     // leftover bits not zero
      {"YW=j", false},     // "=" inside
      {"YWI=YWI=", false}, // padding in the middle
      {"-__-", false},     // URL-safe alphabet
      {"YW Jj", false},    // white space
      {"+++\xff", false}, // not an alphabet byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode_strict(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(Hex, LowerCaseHighDigitFirst) {
  EXPECT_EQ(hex_encode(std::string("\x00\xab\x0f", 3)), "00ab0f");
}

}  // namespace
}  // namespace kestrix
