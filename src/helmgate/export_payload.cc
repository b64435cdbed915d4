/*
 * Produces the canonical bytes of a document. It first walks the whole tree to refuse infinities
 * and NaN, then hands the value to write_json with no indentation and HTML-safe escapes.
 */
#include "helmgate/export_payload.h"

#include <cmath>
#include <vector>

#include "common/json_write.h"

namespace kestrix::helmgate {
namespace {

bool allFinite(const nlohmann::json& root) {
  // Uses an explicit work stack instead of recursion, so a document nested to the reader's depth
  // limit cannot exhaust the call stack. Containers push each of their element or member values.
  std::vector<const nlohmann::json*> todo{&root};
  while (!todo.empty()) {
    const nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured()) {
      for (const auto& e : *v) todo.push_back(&e);
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, Error> exportPayload(const nlohmann::json& document) {
  if (!allFinite(document)) return std::unexpected(Error("a number is not finite"));
  return write_json(document, 0, JsonEscapes::kHtmlSafe);
}

}  // namespace kestrix::helmgate
