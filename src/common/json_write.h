// The JSON output formats kestrix owns, in one place.
//
//  - Standard escapes (decision records, the supervisor's document): quotation
//    mark and reverse solidus escaped, \b \f \n \r \t, other controls as \u00xx
//    with lower-case digits, everything else raw UTF-8, "/" unescaped.
//  - HTML-safe escapes (the control plane's answers and export payloads): the
//    standard ones plus < > & U+2028 U+2029 as \u003c \u003e \u0026 \u2028 \u2029.
// In both, bytes that are not valid UTF-8 are written as U+FFFD.
//
// Values are nlohmann::json (members sorted by key) or nlohmann::ordered_json
// (members in insertion order); floating-point numbers are written as
// ECMAScript's Number-to-String does (shortest round trip). Stateless.
#ifndef KESTRIX_COMMON_JSON_WRITE_H_
#define KESTRIX_COMMON_JSON_WRITE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrix {

enum class JsonEscapes { kStandard, kHtmlSafe };

// Appends `s` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view s,
                        JsonEscapes esc = JsonEscapes::kStandard);

// A quoted JSON string.
std::string json_quote(std::string_view s, JsonEscapes esc = JsonEscapes::kStandard);

// The shortest decimal digits that read back as `d` (finite, non-zero):
// |d| = 0.DIGITS × 10^(exp10 + 1), i.e. the first digit stands at 10^exp10.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exp10 = 0;
};
ShortestDigits shortest_digits(double d);

// `d` as ECMAScript's Number-to-String writes it ("1", "0.5", "1e+21", "1e-7"),
// except that negative zero is written "-0". `d` must be finite.
std::string es_number(double d);

// Writes `v`. indent 0: compact, no white space at all. indent > 0: one member
// or element per line, `indent` spaces per level, ": " after keys, "[]" and
// "{}" for empty containers; no final line feed (callers add it).
std::string write_json(const nlohmann::json& v, int indent, JsonEscapes esc);
std::string write_json(const nlohmann::ordered_json& v, int indent, JsonEscapes esc);

}  // namespace kestrix

#endif  // KESTRIX_COMMON_JSON_WRITE_H_
