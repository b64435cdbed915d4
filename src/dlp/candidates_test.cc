#include "dlp/candidates.h"

#include <gtest/gtest.h>

#include <string>

#include "common/encoding.h"

namespace kestrix::dlp {
namespace {

using std::string_literals::operator""s;

TEST(RejoinedLines, TrimsEveryLineOfUnicodeWhiteSpaceAndJoinsThem) {
  struct Case {
    std::string body;
    std::string joined;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a\n", "a"},
      {"\n\n\n", ""},
      {"  AKIAIOSF\n  ODNN7EXAMPLE\n", "AKIAIOSFODNN7EXAMPLE"},
      {"a \r\n\tb\r\n", "ab"},
      {"a\rb\n", "a\rb"},  // a lone carriage return inside a line stays
      {"\u3000x y\u00a0\u2029\n\u2003\u1680z\u205f", "x yz"},
      {" \t \u00a0 \n", ""},
      {"\u00e9\u00a0\n\u00a0\u00e9", "\u00e9\u00e9"},  // trimming stops at other characters
  };
  for (const Case& c : cases) EXPECT_EQ(rejoined_lines(c.body), c.joined) << c.body;
}

TEST(DecodedWords, DecodesOnlyStandaloneStrictBase64WordsOf24BytesOrMore) {
  const std::string w24 = base64_encode("abcdefghijklmnopqr");  // 24 bytes
  const std::string w20 = base64_encode("abcdefghijklmno");     // 20 bytes
  const std::string w28 = base64_encode("AKIAIOSFODNN7EXAMPLE");
  ASSERT_EQ(w24.size(), 24u);
  ASSERT_EQ(w20.size(), 20u);
  const std::string url_safe = "QUtJQUlPU0ZPRE5ON0VYQU1QTEV-fn4=";  // "+" as "-"
  struct Case {
    std::string body;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {w24, "abcdefghijklmnopqr\0"s},
      {w20, ""},
      {"x " + w24 + "\u00a0" + w28 + "\u3000y",
       "abcdefghijklmnopqr\0AKIAIOSFODNN7EXAMPLE\0"s},
      {"\n\t" + w28 + "\r\n", "AKIAIOSFODNN7EXAMPLE\0"s},
      {"\"" + w28 + "\"", ""},  // part of a longer word
      {w28 + ",", ""},
      {"key=" + w28, ""},
      {url_safe, ""},
      {base64_encode("AKIAIOSFODNN7EXAMPLE\xff"), ""},  // not UTF-8
      {"YWJjZGVmZ2hpamtsbW5vcHFyc3Q", ""},              // padding missing
      {"YWJjZGVmZ2hpamtsbW5vcHFyc3R=", ""},             // leftover bits set
      {"YWJj=GVmZ2hpamtsbW5vcHFyc3Q=", ""},             // "=" inside
      {"YWJjZGVmZ2hpamtsbW5vcHFyc3Q= ====================", "abcdefghijklmnopqrst\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded_words(c.body), c.decoded) << c.body;
}

// Words are found 64 bytes at a time: try every place and length around the
// block boundaries, with the body ending right after the word or not.
TEST(DecodedWords, FindsWordsAtEveryOffsetAndLength) {
  for (std::size_t plain_len : {18u, 21u, 45u, 48u, 51u, 96u, 99u}) {
    const std::string plain(plain_len, 'k');
    const std::string word = base64_encode(plain);
    for (std::size_t offset = 0; offset < 140; ++offset) {
      for (const char* after : {"", "\n", "x"}) {
        const std::string body = std::string(offset, ' ') + word + after;
        const std::string want = *after == 'x' ? "" : plain + '\0';
        ASSERT_EQ(decoded_words(body), want) << plain_len << " at " << offset << after;
        // One byte more on the left joins the word to something else.
        if (offset > 0) {
          ASSERT_EQ(decoded_words(std::string(offset - 1, ' ') + "." + word), "")
              << plain_len << " at " << offset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrix::dlp
