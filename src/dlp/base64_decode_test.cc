#include "dlp/base64_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "common/encoding.h"

namespace kestrix::dlp {
namespace {

// The shared strict decoder (libsodium) is the oracle: same verdict, same
// bytes. Except that libsodium 1.0.18 reads bytes above 0x7F as alphabet
// characters (a signed-char slip); they are refused here.
void expect_same_as_libsodium(const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::optional<std::string> want =
      ascii ? base64_decode_strict(text) : std::optional<std::string>();
  std::string out = "kept";
  const bool ok = append_base64_decoded(text, out);
  ASSERT_EQ(ok, want.has_value()) << '"' << text << '"';
  ASSERT_EQ(out, ok ? "kept" + *want : "kept") << '"' << text << '"';
}

TEST(Base64Decode, AcceptsWhatTheStrictDecoderAccepts) {
  // Characters that matter: both ends of the alphabet, values with low bits
  // set or clear, padding, the URL-safe pair, white space, a non-ASCII byte.
  const std::string chars = "AQBgw09+/=-_ \xff";
  for (const std::string& prefix : {std::string(), std::string("YWJj")}) {
    for (char a : chars)
      for (char b : chars)
        for (char c : chars)
          for (char d : chars) expect_same_as_libsodium(prefix + a + b + c + d);
  }
  for (const char* text : {"", "A", "AA=", "AAAAA", "====", "AA==AA==", "YWI=YWI="}) {
    expect_same_as_libsodium(text);
  }
}

TEST(Base64Decode, RoundTripsRandomBytes) {
  std::mt19937 rng(1);
  for (int n = 0; n < 200; ++n) {
    std::string bytes(n % 67, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string text = base64_encode(bytes);
    std::string out;
    ASSERT_TRUE(append_base64_decoded(text, out)) << text;
    EXPECT_EQ(out, bytes);
    // One wrong character anywhere is refused.
    std::string broken = text + "AAAA";
    broken[rng() % broken.size()] = '*';
    expect_same_as_libsodium(broken);
  }
}

}  // namespace
}  // namespace kestrix::dlp
