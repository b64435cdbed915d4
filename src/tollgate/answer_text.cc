/*
 * Renders a decoded answer in the compact map[...] text form and formats numbers in shortest
 * general notation. append_object and append_value call each other to descend into nested objects
 * and arrays. number_text takes the sign, the shortest round-trip digits and the decimal exponent
 * from shortest_digits, then lays them out either as plain decimals or in exponent form.
 */
#include "tollgate/answer_text.h"

#include <cmath>
#include <cstdlib>

#include "common/json_write.h"

namespace kestrix::tollgate {
namespace {

// Declared ahead because append_object and append_value call each other.
void append_value(std::string& out, const nlohmann::json& v);

void append_object(std::string& out, const nlohmann::json& obj) {
  out += "map[";
  bool first = true;
  // nlohmann::json keeps members in a std::map: ascending byte order already.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!first) out += ' ';
    first = false;
    out += it.key();
    out += ':';
    append_value(out, it.value());
  }
  out += ']';
}

void append_value(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    // Values with no text form of their own, binary included, print as <nil>.
    case T::null:
    case T::discarded:
    case T::binary:
      out += "<nil>";
      return;
    case T::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float:
      // Every JSON number is a binary64 value here, whatever its spelling.
      out += number_text(v.get<double>());
      return;
    case T::string:
      out += v.get_ref<const std::string&>();
      return;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        append_value(out, e);
      }
      out += ']';
      return;
    }
    case T::object:
      append_object(out, v);
      return;
  }
}

}  // namespace

std::string answer_text(const std::optional<nlohmann::json>& answer) {
  if (!answer) return "map[]";
  std::string out;
  append_object(out, *answer);
  return out;
}

std::string number_text(double d) {
  // Zero is settled here, so -0.0 keeps its sign as "-0".
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  const ShortestDigits sd = shortest_digits(d);
  std::string out = sd.negative ? "-" : "";
  const std::string& digits = sd.digits;
  const int exp10 = sd.exp10;

  // Digits "1234567" with exp10 6 give 1.234567e+06; an exponent below 10 gets a leading zero, as
  // in 1e-05.
  if (exp10 < -4 || exp10 >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp10 < 0 ? "e-" : "e+";
    const int mag = std::abs(exp10);
    if (mag < 10) out += '0';
    out += std::to_string(mag);
  } else if (exp10 >= 0) {
    const size_t int_digits = static_cast<size_t>(exp10) + 1;
    // For 1e5 (digits "1", exp10 5) six integer digits are needed, so five zeros are padded to
    // give 100000.
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
    } else {
      out.append(digits, 0, int_digits);
      out += '.';
      out.append(digits, int_digits);
    }
  } else {
    // For 0.00012 (digits "12", exp10 -4), three zeros follow the point before the digits.
    out += "0.";
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace kestrix::tollgate
