#include "helmgate/setup_text.h"

#include <gtest/gtest.h>

namespace kestrix::helmgate {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  tok \t\r\n", "tok"},
      {"\n\nword", "word"},
      {"\xC2\xA0sk-1\xE3\x80\x80", "sk-1"},               // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\xA8 a b \xE2\x80\x83", "a b"},             // LINE SEPARATOR, EM SPACE
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},             // ZERO WIDTH SPACE is not white space
      {" \t ", ""},
      {"", ""},
      {"ends in a broken byte \xC2", "ends in a broken byte \xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

TEST(LastBytes, CountsBytes) {
  std::string out(5000, 'a');
  out.replace(0, 3000, std::string(3000, 'b'));
  EXPECT_EQ(lastBytes(out, 2000), std::string(2000, 'a'));
  EXPECT_EQ(lastBytes("short", 2000), "short");
  EXPECT_EQ(lastBytes("\xC3\xA9z", 2), "\xA9z");  // may cut a character
}

}  // namespace
}  // namespace kestrix::helmgate
