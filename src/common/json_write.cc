#include "common/json_write.h"

#include <unistr.h>

#include <charconv>
#include <cstdint>

namespace kestrix {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

template <class Json>
void write_value(std::string& out, const Json& v, int indent, int depth, JsonEscapes esc) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(indent * level), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += es_number(v.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      append_json_string(out, v.template get_ref<const std::string&>(), esc);
      return;
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(depth + 1);
        write_value(out, e, indent, depth + 1, esc);
      }
      if (indent > 0) newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(depth + 1);
        append_json_string(out, it.key(), esc);
        out += indent > 0 ? ": " : ":";
        write_value(out, it.value(), indent, depth + 1, esc);
      }
      if (indent > 0) newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s, JsonEscapes esc) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* end = p + s.size();
  out += '"';
  while (p < end) {
    uint8_t c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
          if (esc == JsonEscapes::kHtmlSafe) {
            append_u_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
          break;
        default:
          if (c < 0x20) {
            append_u_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++p;
      continue;
    }
    ucs4_t uc = 0;
    int n = u8_mbtouc(&uc, p, static_cast<size_t>(end - p));
    if (uc == 0xFFFD && !(n == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) {
      out += "\xEF\xBF\xBD";  // each byte of an invalid sequence stands for itself
      ++p;
      continue;
    }
    if (esc == JsonEscapes::kHtmlSafe && (uc == 0x2028 || uc == 0x2029)) {
      append_u_escape(out, uc);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    p += n;
  }
  out += '"';
}

std::string json_quote(std::string_view s, JsonEscapes esc) {
  std::string out;
  out.reserve(s.size() + 2);
  append_json_string(out, s, esc);
  return out;
}

ShortestDigits shortest_digits(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  ShortestDigits out;
  if (sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  // sci is "D[.DDD]e±XX".
  size_t e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::string_view ex = sci.substr(e + 1);
  if (ex.front() == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), out.exp10);
  return out;
}

std::string es_number(double d) {
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  const ShortestDigits sd = shortest_digits(d);
  std::string out = sd.negative ? "-" : "";
  const std::string& digits = sd.digits;
  const int exp10 = sd.exp10;
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // position of the decimal point after the first n digits
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += (n - 1) >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string write_json(const nlohmann::json& v, int indent, JsonEscapes esc) {
  std::string out;
  write_value(out, v, indent, 0, esc);
  return out;
}

std::string write_json(const nlohmann::ordered_json& v, int indent, JsonEscapes esc) {
  std::string out;
  write_value(out, v, indent, 0, esc);
  return out;
}

}  // namespace kestrix
