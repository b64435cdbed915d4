// How every handler of the control plane answers: writeJSON for JSON (status
// 200, "application/json", indented, HTML-safe escapes, one final line feed),
// writeError for the plain-text error form, and id for new identifiers.
// Stateless; safe from any thread.
#ifndef KESTRIX_HELMGATE_ANSWERS_H_
#define KESTRIX_HELMGATE_ANSWERS_H_

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "helmgate/http.h"
#include "helmgate/json_out.h"

namespace kestrix::helmgate {

// Answers `value`; object members come sorted by key (nlohmann::json keeps
// them so). The status is left as it is.
void writeJSON(Response& res, const nlohmann::json& value);

// Answers what `write` writes: for records, whose members keep their declared
// order, and for long listings.
void writeJSONWith(Response& res, const std::function<void(JsonOut&)>& write);

// Answers `text`, which is already in writeJSON's format (final line feed
// included).
void writeJSONText(Response& res, std::string_view text);

// The plain-text error form: `status`, "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff", and `message` plus a line feed as body.
void writeError(Response& res, unsigned status, std::string_view message);

// 8 bytes from the system's secure random source in URL-safe Base64 without
// padding: always 11 characters of A-Z a-z 0-9 - _.
std::string id();

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_ANSWERS_H_
