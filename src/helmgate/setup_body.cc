#include "helmgate/setup_body.h"

#include "helmgate/json_body.h"

namespace kestrix::helmgate {
namespace {

bool blank(std::string_view body) {
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

const Error kEOF("EOF");

}  // namespace

std::expected<bool, Error> readFlagBody(std::string_view body, std::string_view key) {
  if (blank(body)) return std::unexpected(kEOF);
  bool flag = false;
  auto read = readRecord(body, JsonExtent::kFirstValue, {{key, &flag}});
  if (!read) return std::unexpected(read.error());
  return flag;
}

std::expected<std::map<std::string, std::string>, Error> readTextsBody(std::string_view body) {
  if (blank(body)) return std::unexpected(kEOF);
  auto doc = readJSON(body, JsonExtent::kFirstValue);
  if (!doc) {
    // The parser's message ends with the text it read last, which here may be
    // part of a secret.
    std::string message = doc.error().message();
    if (size_t cut = message.find("; last read"); cut != std::string::npos) message.resize(cut);
    return std::unexpected(Error(message));
  }
  std::map<std::string, std::string> texts;
  if (doc->is_null()) return texts;
  if (!doc->is_object()) {
    return std::unexpected(Error(std::string("expected a JSON object, got ") + doc->type_name()));
  }
  for (const auto& [name, value] : doc->items()) {
    if (value.is_null()) {
      texts[name] = "";
    } else if (value.is_string()) {
      texts[name] = value.get<std::string>();
    } else {
      return std::unexpected(Error("member \"" + name + "\": expected a string, got " +
                                   value.type_name()));
    }
  }
  return texts;
}

}  // namespace kestrix::helmgate
