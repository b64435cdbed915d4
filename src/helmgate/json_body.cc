/*
 * Reads JSON request bodies into nlohmann values or straight into typed fields. sanitizeJSONText
 * first replaces non-UTF-8 bytes and unpaired surrogate escapes with U+FFFD, and in double mode
 * rewrites a bare -0 so its sign survives. nlohmann's SAX parser then drives Builder, which caps
 * nesting and sets aside a top-level object's members in document order. readJSON folds those
 * members back into one object, a later duplicate winning. readRecord instead walks them in order,
 * matches each to a Field exactly or case-insensitively, and assigns it with type checks.
 */
#include "helmgate/json_body.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace kestrix::helmgate {
namespace {

using nlohmann::json;

// Depth counts open containers. Input nested deeper fails with "exceeded max depth" instead of
// growing the stack without bound.
constexpr size_t kMaxDepth = 10000;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at p (0 when it is not one): no
// overlongs, no surrogates, nothing above U+10FFFF.
size_t utf8Length(const unsigned char* p, size_t left) {
  const unsigned c = p[0];
  // Checks that byte i is present within `left` and lies in [lo, hi], so a sequence cut off by the
  // end of the text is invalid.
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  if (c < 0x80) return 1;
  // The lead bytes C0 and C1 could only start overlong two-byte forms.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    // After E0 the second byte must be A0 or more, which rejects overlongs. After ED it must be 9F
    // or less, which rejects surrogates. F0 and F4 bound four-byte forms the same way, so nothing
    // passes U+10FFFF.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Reads four hex digits into 0..0xFFFF, or -1 when the text is too short or a digit is not hex.
// For example "00e9" gives 233.
int hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Builds the value from nlohmann's SAX events. The members of a top-level
// object are kept in document order with their duplicates, because record
// reading applies them one after the other.
class Builder {
 public:
  explicit Builder(bool asDoubles) : asDoubles_(asDoubles) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  // In double mode every integer event is stored as a double, so 1 is held as 1.0.
  bool number_integer(json::number_integer_t v) {
    return asDoubles_ ? put(static_cast<double>(v)) : put(v);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return asDoubles_ ? put(static_cast<double>(v)) : put(v);
  }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& s) { return put(std::move(s)); }
  bool binary(json::binary_t&) { return put(nullptr); }  // JSON text has none
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    // Closing only pops the stack; place has already linked the container into its parent.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // The position and token arguments are unused; only the exception's message is kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
      size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error_ = std::string(what);
    return false;
  }

  const std::string& error() const { return error_; }
  bool topIsObject() const { return topObject_; }
  json& root() { return root_; }
  std::deque<std::pair<std::string, json>>& members() { return members_; }

 private:
  template <class V>
  bool put(V&& v) {
    place(json(std::forward<V>(v)));
    return true;
  }

  bool open(json container) {
    // The limit is checked before anything is placed, so a failing open leaves nothing half-added.
    if (stack_.size() >= kMaxDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    const bool object = container.is_object();
    json* p = place(std::move(container));
    // Only the outermost container can set topObject_, and it stays set for the rest of the parse.
    if (stack_.empty() && object) topObject_ = true;
    stack_.push_back(p);
    return true;
  }

  json* place(json v) {
    if (stack_.empty()) {
      // The first value, scalar or container, becomes the root.
      root_ = std::move(v);
      return &root_;
    }
    // Direct members of a top-level object go to members_, not into root_, keeping their order and
    // duplicates. Deeper objects use operator[] instead.
    if (stack_.size() == 1 && topObject_) {
      members_.emplace_back(std::move(key_), std::move(v));
      return &members_.back().second;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) {
      // operator[] creates the member, or finds one placed earlier under the same key.
      json& slot = parent[key_];
      slot = std::move(v);  // a later duplicate replaces the earlier one
      return &slot;
    }
    // An open container element stays on the stack, and its parent array gets no new element until
    // that container closes, so the pointer from back() stays valid.
    parent.push_back(std::move(v));
    return &parent.back();
  }

  bool asDoubles_;
  json root_;
  bool topObject_ = false;
  std::deque<std::pair<std::string, json>> members_;  // stable addresses
  std::vector<json*> stack_;
  // Holds the latest key event until the value after it is placed.
  std::string key_;
  std::string error_;
};

std::expected<void, Error> parseInto(Builder& b, std::string_view text, JsonExtent extent,
                                     bool negativeZero) {
  // nlohmann skips a UTF-8 byte-order mark at the start; it is not JSON.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(Error("invalid character 'ï' looking for beginning of value"));
  }
  // The parser only ever sees valid UTF-8. The -0 rewrite runs only when the caller asks for
  // doubles.
  std::string clean = sanitizeJSONText(text, negativeZero);
  // Strict mode, used for kExactlyOne, makes any text after the first value a parse error.
  // Otherwise the parser stops after one value.
  bool ok = json::sax_parse(clean.begin(), clean.end(), &b, nlohmann::json::input_format_t::json,
                            extent == JsonExtent::kExactlyOne);
  // Builder errors carry their own text; otherwise "malformed JSON" is used.
  if (!ok) return std::unexpected(Error(b.error().empty() ? "malformed JSON" : b.error()));
  return {};
}

// Case-insensitive comparison of a member name with a field key (ASCII lower
// case), where "ſ" (U+017F) matches "s" and the Kelvin sign (U+212A) "k", as
// Unicode simple case folding has it.
bool foldEqual(std::string_view name, std::string_view key) {
  size_t i = 0, j = 0;
  // Each ASCII byte, lowercased, must equal the key's byte, and each of the two multi-byte forms
  // stands for one key letter. Any other non-ASCII byte fails. For example "ſtatus" matches
  // "status".
  while (i < name.size() && j < key.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (std::tolower(c) != key[j]) return false;
      ++i;
    } else if (name.substr(i, 2) == "\xC5\xBF") {
      if (key[j] != 's') return false;
      i += 2;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      if (key[j] != 'k') return false;
      i += 3;
    } else {
      return false;
    }
    ++j;
  }
  // Both strings must be used up, so "id" does not match "ids".
  return i == name.size() && j == key.size();
}

std::string fieldError(std::string_view key, std::string_view what) {
  return "field \"" + std::string(key) + "\": " + std::string(what);
}

// Dispatches on the Field's target type. A value of the wrong JSON type gives "field \"key\":
// expected ..., got <type>".
std::expected<void, Error> assign(const Field& f, const json& v) {
  const std::string got = std::string("got ") + v.type_name();
  if (auto* s = std::get_if<std::string*>(&f.target)) {
    if (!v.is_string()) return std::unexpected(Error(fieldError(f.key, "expected a string, " + got)));
    **s = v.get<std::string>();
    return {};
  }
  if (auto* n = std::get_if<std::int64_t*>(&f.target)) {
    // nlohmann stores non-negative integers as unsigned, so this branch takes only negative ones.
    // Unsigned values pass up to INT64_MAX, and 9223372036854775808 is refused.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      **n = v.get<std::int64_t>();
      return {};
    }
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(Error(fieldError(f.key, "number out of range for an integer")));
      }
      **n = static_cast<std::int64_t>(u);
      return {};
    }
    // Record reading keeps floats as floats, so "3.0" is refused rather than truncated.
    if (v.is_number_float()) {
      return std::unexpected(Error(fieldError(f.key, "expected an integer, got a non-integer number")));
    }
    return std::unexpected(Error(fieldError(f.key, "expected an integer, " + got)));
  }
  if (auto* b = std::get_if<bool*>(&f.target)) {
    if (!v.is_boolean()) return std::unexpected(Error(fieldError(f.key, "expected a boolean, " + got)));
    **b = v.get<bool>();
    return {};
  }
  // Otherwise the target is a Time. The string must pass parseTime, and its error gets the field
  // name as a prefix.
  auto* t = std::get<Time*>(f.target);
  if (!v.is_string()) {
    return std::unexpected(Error(fieldError(f.key, "expected an RFC 3339 time string, " + got)));
  }
  auto parsed = parseTime(v.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(Error(fieldError(f.key, parsed.error().message())));
  *t = *parsed;
  return {};
}

}  // namespace

// Walks the text once, tracking whether it is inside a string. Outside strings only the -0 rewrite
// happens, inside strings only escapes are handled, and non-ASCII bytes are checked everywhere.
std::string sanitizeJSONText(std::string_view in, bool negativeZero) {
  std::string out;
  out.reserve(in.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  bool inString = false;
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      // For example the bytes FF 41 become EF BF BD and then "A". A valid multi-byte sequence is
      // copied unchanged.
      size_t len = utf8Length(bytes + i, n - i);
      if (len == 0) {
        out += kReplacement;  // each byte of a broken sequence stands for itself
        ++i;
      } else {
        out.append(in.substr(i, len));
        i += len;
      }
      continue;
    }
    if (!inString) {
      if (c == '"') {
        inString = true;
      } else if (negativeZero && c == '-' && i + 1 < n && in[i + 1] == '0' &&
                 (i + 2 == n || std::string_view(".eE0123456789").find(in[i + 2]) ==
                                    std::string_view::npos)) {
        // "-0" followed by the end of the text or anything other than '.', 'e', 'E' or a digit
        // becomes "-0.0". It then parses as a float that keeps its sign, not as the integer 0. So
        // "[-0]" becomes "[-0.0]", while "-0.5" is left as it is.
        out += "-0.0";
        i += 2;
        continue;
      }
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '"') {
      // An unescaped quote ends the string.
      inString = false;
      out += '"';
      ++i;
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // An escape. Surrogates must come as a high-low pair; anything else in
    // that range stands for U+FFFD.
    if (i + 1 < n && in[i + 1] == 'u') {
      // hex4's -1 for bad digits lies outside both surrogate ranges. It falls through to the plain
      // copy below, leaving the parser to refuse it.
      int u = hex4(in, i + 2);
      if (u >= 0xD800 && u <= 0xDBFF) {
        int low = (i + 7 < n && in[i + 6] == '\\' && in[i + 7] == 'u') ? hex4(in, i + 8) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.append(in.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      if (u >= 0xDC00 && u <= 0xDFFF) {
        out += "\\ufffd";
        i += 6;
        continue;
      }
    }
    // Other escapes copy the backslash and the next ASCII byte, so an escaped quote never ends the
    // string. A non-ASCII byte after a backslash is left to the loop to validate.
    out += '\\';
    ++i;
    if (i < n && bytes[i] < 0x80) {
      out += in[i];  // the escaped character: never ends the string
      ++i;
    }
  }
  return out;
}

std::expected<nlohmann::json, Error> readJSON(std::string_view text, JsonExtent extent,
                                              JsonNumbers numbers) {
  const bool doubles = numbers == JsonNumbers::kAsDoubles;
  Builder b(doubles);
  if (auto r = parseInto(b, text, extent, doubles); !r) return std::unexpected(r.error());
  json out = std::move(b.root());
  if (b.topIsObject()) {
    // Members are put back in document order, so for {"a":1,"a":2} the later 2 wins.
    for (auto& [k, v] : b.members()) out[k] = std::move(v);
  }
  return out;
}

std::expected<void, Error> readRecord(std::string_view text, JsonExtent extent,
                                      std::initializer_list<Field> fields) {
  Builder b(false);
  // Record reading never rewrites -0 and keeps integers as integers.
  if (auto r = parseInto(b, text, extent, false); !r) return r;
  if (!b.topIsObject()) {
    // A document of just "null" reads as an empty record and leaves every field untouched.
    if (b.root().is_null()) return {};
    return std::unexpected(Error(std::string("expected a JSON object, got ") + b.root().type_name()));
  }
  for (const auto& [name, value] : b.members()) {
    const Field* field = nullptr;
    for (const auto& f : fields) {
      // An exact key match takes precedence; only when there is none is the first case-folded
      // match used.
      if (f.key == name) field = &f;
    }
    if (field == nullptr) {
      for (const auto& f : fields) {
        if (foldEqual(name, f.key)) {
          field = &f;
          break;
        }
      }
    }
    // Unknown members and nulls are skipped, so a null leaves its target unchanged. Duplicate
    // members assign in turn, and the last one wins.
    if (field == nullptr || value.is_null()) continue;
    // The first failing member ends the read. Fields assigned from earlier members keep their new
    // values.
    if (auto r = assign(*field, value); !r) return r;
  }
  return {};
}

}  // namespace kestrix::helmgate
