#include "helmgate/setup_file.h"

#include <filesystem>
#include <map>

#include "common/file_io.h"
#include "common/json_write.h"

namespace kestrix::helmgate {

std::string storedForm(const nlohmann::json& object) {
  return write_json(object, 2, JsonEscapes::kHtmlSafe);
}

std::expected<void, Error> saveSetupFile(const std::string& path, const nlohmann::json& object,
                                         ModeRule rule) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (auto made = make_dirs(dir, 0700); !made) {
    return std::unexpected(Error("mkdir " + dir.string() + ": " + made.error().message()));
  }
  if (auto written = write_file_atomic(path, storedForm(object), 0600, rule); !written) {
    return std::unexpected(Error("write " + path + ": " + written.error().message()));
  }
  return {};
}

std::unique_lock<std::mutex> lockSetupFile(const std::string& path) {
  static std::mutex guard;
  // Nodes of a std::map never move, so a file's mutex outlives the guard.
  static std::map<std::string, std::mutex> locks;
  std::mutex* m;
  {
    std::lock_guard<std::mutex> g(guard);
    m = &locks[path];
  }
  return std::unique_lock<std::mutex>(*m);
}

}  // namespace kestrix::helmgate
