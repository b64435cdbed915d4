// Unicode White_Space (U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) found directly in
// UTF-8 bytes, without decoding the text: the scanner splits words and trims
// lines at it, and its patterns spell the same set as a character class
// (RE2's \s knows only ASCII white space).
//
// The functions read only the bytes they are given and never fail: on bytes
// that are not UTF-8 they report no white space there. Stateless and
// thread-safe.
#ifndef KESTRIX_DLP_WHITE_SPACE_H_
#define KESTRIX_DLP_WHITE_SPACE_H_

#include <cstddef>
#include <string_view>

namespace kestrix::dlp {

// The same code points as an RE2 character class, for use inside a pattern.
inline constexpr std::string_view kWhiteSpaceClass =
    "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}]";

// Length in bytes (1 to 3) of the white-space character that starts at
// text[i], or 0 when there is none (or i is past the end).
inline std::size_t white_space_at(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  if (i >= n) return 0;
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return (b == ' ' || (b >= '\t' && b <= '\r')) ? 1 : 0;
  if (b < 0xC2 || b > 0xE3) return 0;  // the only lead bytes of the set
  if (i + 1 >= n) return 0;
  const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
  if (b == 0xC2) return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
  if (i + 2 >= n) return 0;
  const unsigned char c2 = static_cast<unsigned char>(text[i + 2]);
  switch (b) {
    case 0xE1:  // U+1680
      return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
    case 0xE2:
      if (c1 == 0x80) {  // U+2000–U+200A, U+2028, U+2029, U+202F
        return (c2 <= 0x8A && c2 >= 0x80) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
      }
      return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

// Length in bytes of the white-space character that ends just before
// text[end], or 0 when there is none.
inline std::size_t white_space_before(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return 0;
  const unsigned char last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return white_space_at(text, end - 1);
  // A multi-byte character of the set is two or three bytes long; its lead
  // byte is never a continuation byte, so at most one of these can fit.
  if (end >= 2 && white_space_at(text, end - 2) == 2) return 2;
  if (end >= 3 && white_space_at(text, end - 3) == 3) return 3;
  return 0;
}

}  // namespace kestrix::dlp

#endif  // KESTRIX_DLP_WHITE_SPACE_H_
