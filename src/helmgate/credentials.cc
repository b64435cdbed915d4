#include "helmgate/credentials.h"

#include <nlohmann/json.hpp>

#include "common/file_io.h"
#include "helmgate/answers.h"
#include "helmgate/json_body.h"
#include "helmgate/setup_body.h"
#include "helmgate/setup_file.h"
#include "helmgate/setup_paths.h"
#include "helmgate/setup_text.h"

namespace kestrix::helmgate {
namespace {

// The credentials file as an object, or nothing when it cannot be read or
// holds anything but an object.
std::optional<nlohmann::json> readCredentialsFile() {
  auto text = read_file(credPath());
  if (!text) return std::nullopt;
  auto doc = readJSON(*text, JsonExtent::kExactlyOne);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::map<std::string, bool> credFlags() {
  std::map<std::string, bool> flags;
  for (auto key : kCredentialKeys) flags[std::string(key)] = false;
  auto file = readCredentialsFile();
  if (!file) return flags;
  for (const auto& [name, value] : file->items()) {
    if (!value.is_string() && !value.is_null()) return flags;  // not an object of texts
  }
  for (auto& [key, set] : flags) {
    auto it = file->find(key);
    set = it != file->end() && it->is_string() && !trimSpace(it->get_ref<const std::string&>()).empty();
  }
  return flags;
}

std::expected<void, Error> saveCredentials(const std::map<std::string, std::string>& request) {
  const std::string path = credPath();
  auto lock = lockSetupFile(path);
  nlohmann::json merged = nlohmann::json::object();
  if (auto file = readCredentialsFile()) {
    for (const auto& [name, value] : file->items()) {
      merged[name] = value.is_string() ? value.get<std::string>() : std::string();
    }
  }
  for (auto key : kCredentialKeys) {
    auto it = request.find(std::string(key));
    if (it == request.end()) continue;
    std::string_view value = trimSpace(it->second);
    if (!value.empty()) merged[std::string(key)] = std::string(value);
  }
  // The values are secrets: the file ends owner-only even when an older one
  // was readable by others.
  return saveSetupFile(path, merged, ModeRule::kForce);
}

void getCredentials(Request&, Response& res) {
  writeJSON(res, nlohmann::json{{"configured", credFlags()}});
}

void postCredentials(Request& req, Response& res) {
  auto request = readTextsBody(req.body());
  if (!request) return writeError(res, 400, request.error().message());
  if (auto saved = saveCredentials(*request); !saved) {
    return writeError(res, 500, saved.error().message());
  }
  writeJSON(res, nlohmann::json{{"configured", credFlags()}, {"ok", true}});
}

}  // namespace kestrix::helmgate
