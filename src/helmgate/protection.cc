/*
 * Loads, saves and updates the two protection flags in one JSON file. protectionState reads the
 * file afresh and falls back to the defaults at each failing step. updateProtection holds the
 * setup-file lock across read, change and save, so concurrent changes to different flags are not
 * lost.
 */
#include "helmgate/protection.h"

#include "common/file_io.h"
#include "helmgate/json_body.h"
#include "helmgate/setup_file.h"
#include "helmgate/setup_paths.h"

namespace kestrix::helmgate {
namespace {

// Leaves `flag` at its earlier value unless the member exists and is a JSON boolean, so 1 or "yes"
// keep the default.
void takeFlag(const nlohmann::json& object, const char* name, bool& flag) {
  auto it = object.find(name);
  if (it != object.end() && it->is_boolean()) flag = it->get<bool>();
}

}  // namespace

nlohmann::json ProtectionState::toJSON() const {
  return nlohmann::json{{"agents_enabled", agentsEnabled}, {"plugins_declined", pluginsDeclined}};
}

ProtectionState protectionState() {
  ProtectionState state;
  auto text = read_file(protectionPath());
  if (!text) return state;
  auto doc = readJSON(*text, JsonExtent::kExactlyOne);
  if (!doc || !doc->is_object()) return state;
  takeFlag(*doc, "plugins_declined", state.pluginsDeclined);
  takeFlag(*doc, "agents_enabled", state.agentsEnabled);
  return state;
}

std::expected<void, Error> saveProtection(const ProtectionState& state) {
  return saveSetupFile(protectionPath(), state.toJSON());
}

std::expected<ProtectionState, Error> updateProtection(
    const std::function<void(ProtectionState&)>& change) {
  const std::string path = protectionPath();
  auto lock = lockSetupFile(path);
  ProtectionState state = protectionState();
  change(state);
  if (auto saved = saveProtection(state); !saved) return std::unexpected(saved.error());
  return state;
}

}  // namespace kestrix::helmgate
