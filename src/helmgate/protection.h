// The user's two protection choices, kept in the protection file
// (protectionPath()):
//   "plugins_declined"  the user chose not to install the sandboxes;
//   "agents_enabled"    the last successful agent-hook installer run enabled
//                       the hooks.
// Both default to false. A missing, unreadable or broken file, and a member that
// is not a boolean, read as the defaults; saving writes the two flags alone, so
// anything else in the file is dropped. Safe from any thread.
#ifndef KESTRIX_HELMGATE_PROTECTION_H_
#define KESTRIX_HELMGATE_PROTECTION_H_

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/error.h"

namespace kestrix::helmgate {

struct ProtectionState {
  bool pluginsDeclined = false;
  bool agentsEnabled = false;

  // {"agents_enabled": ..., "plugins_declined": ...}
  nlohmann::json toJSON() const;
};

// Reads the protection file afresh; never fails.
ProtectionState protectionState();

// Replaces the protection file whole with `state`.
std::expected<void, Error> saveProtection(const ProtectionState& state);

// Reads the state, applies `change` and saves it, with the file's updates
// serialised; returns the state saved.
std::expected<ProtectionState, Error> updateProtection(
    const std::function<void(ProtectionState&)>& change);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_PROTECTION_H_
