// The one-line text form of a decoded control-plane answer, as the gate prints
// it in a failure line: "map[" then the members in ascending byte order of
// name, each "name:value", separated by single spaces, then "]".
//
// Values: strings without quotes, true/false, numbers in shortest general
// notation (number_text), null as "<nil>", arrays as "[a b]", objects nested in
// the same "map[…]" form. No answer at all renders as "map[]". Stateless.
#ifndef KESTRIX_TOLLGATE_ANSWER_TEXT_H_
#define KESTRIX_TOLLGATE_ANSWER_TEXT_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrix::tollgate {

// The text form of `answer`; nullopt (nothing decoded) gives "map[]".
// `answer` must be an object when present.
std::string answer_text(const std::optional<nlohmann::json>& answer);

// A number the way a general-format "%g" with the shortest round-trip digits
// writes it: plain decimals while the decimal exponent lies in [-4, 6)
// ("424", "0.5", "0.0001", "123456.7"), otherwise d.ddde±XX with at least two
// exponent digits ("1e+06", "1e-05", "1e+21"). `d` must be finite.
std::string number_text(double d);

}  // namespace kestrix::tollgate

#endif  // KESTRIX_TOLLGATE_ANSWER_TEXT_H_
