// The setup files (credentials, protection) are small JSON objects that hold
// secrets or user choices. They are written whole: a temporary file beside the
// target is renamed over it, so a reader sees the old object or the new one,
// never a part. A new file gets mode 0600, a missing directory 0700 (existing
// ones keep their modes).
//
// Each update is a read-change-write cycle; lockSetupFile serialises the cycles
// of one file within the process, so two concurrent updates of different
// members never lose one another. Safe from any thread.
#ifndef KESTRIX_HELMGATE_SETUP_FILE_H_
#define KESTRIX_HELMGATE_SETUP_FILE_H_

#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"
#include "common/file_io.h"

namespace kestrix::helmgate {

// Members sorted by name, two-space indentation, no line feed at the end.
std::string storedForm(const nlohmann::json& object);

// Creates the file's directory with its missing parents, then replaces the file
// whole with `object` in stored form: a new file gets mode 0600, an existing one
// keeps its mode unless `rule` forces 0600 (files holding secrets). Error texts
// name the path and give the system's reason ("write
// artifacts/setup/protection.json: Permission denied").
std::expected<void, Error> saveSetupFile(const std::string& path, const nlohmann::json& object,
                                         ModeRule rule = ModeRule::kKeepExisting);

// Held by every updater of `path` around its whole cycle.
std::unique_lock<std::mutex> lockSetupFile(const std::string& path);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_FILE_H_
