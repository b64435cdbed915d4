// The canonical byte form of an exported document, the bytes the control
// plane signs: compact JSON with object members sorted by key in byte order,
// numbers in ECMAScript's Number-to-String form (negative zero as "-0"),
// strings with the HTML-safe escapes of the service's answers and U+FFFD for
// bytes that are not UTF-8. Stateless.
#ifndef KESTRIX_HELMGATE_EXPORT_PAYLOAD_H_
#define KESTRIX_HELMGATE_EXPORT_PAYLOAD_H_

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"

namespace kestrix::helmgate {

// The payload of `document`, whose numbers should all be doubles (read it with
// JsonNumbers::kAsDoubles; integers are otherwise written as integers). An
// error when a number is not finite.
std::expected<std::string, Error> exportPayload(const nlohmann::json& document);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_EXPORT_PAYLOAD_H_
