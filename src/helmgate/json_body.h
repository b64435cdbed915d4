// Reading JSON from request bodies and from the supervisor's output.
//
// Input is read leniently where JSON text commonly goes wrong and strictly
// everywhere else: bytes that are not valid UTF-8 and lone surrogate escapes
// ("\ud800") become U+FFFD; nesting deeper than 10000 levels is refused (the
// writers recurse); everything else must be well-formed JSON.
//
// readJSON gives the value; readRecord maps an object's members onto typed
// fields: exact name first, else a case-insensitive match ("NAME" fills
// "name"); members in document order, so a later duplicate wins; a null member
// leaves its field alone; unknown members are skipped whatever they hold; a
// member of the wrong type refuses the whole input. Error messages describe the
// problem for the client (they become 400 answers). Stateless; any thread.
#ifndef KESTRIX_HELMGATE_JSON_BODY_H_
#define KESTRIX_HELMGATE_JSON_BODY_H_

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"
#include "helmgate/times.h"

namespace kestrix::helmgate {

enum class JsonExtent {
  kFirstValue,    // the first value; whatever follows it is ignored
  kExactlyOne,    // one value, optionally surrounded by white space
};

enum class JsonNumbers {
  kAsParsed,   // integers stay integers
  kAsDoubles,  // every number becomes an IEEE double; "-0" stays negative zero
};

// Reads one JSON value as described above. Object members with the same key
// keep the later value. A number beyond the double range is refused.
std::expected<nlohmann::json, Error> readJSON(std::string_view text, JsonExtent extent,
                                              JsonNumbers numbers = JsonNumbers::kAsParsed);

// One field of a record: its JSON key and where the value goes.
struct Field {
  std::string_view key;
  std::variant<std::string*, std::int64_t*, Time*, bool*> target;
};

// Reads `text` as an object (or null, which sets nothing) into `fields`.
std::expected<void, Error> readRecord(std::string_view text, JsonExtent extent,
                                      std::initializer_list<Field> fields);

// The rewriting behind the lenient reading: invalid UTF-8 and lone surrogate
// escapes inside strings become U+FFFD, and with `negativeZero` a bare "-0"
// number becomes "-0.0" so that it is read as a double. Exposed for tests.
std::string sanitizeJSONText(std::string_view text, bool negativeZero);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_JSON_BODY_H_
