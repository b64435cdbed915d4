#include "helmgate/setup_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kestrix::helmgate {
namespace {

constexpr std::string_view kProbe = "scripts/enable_agent_hooks.py";

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The running program's own file, links resolved; "" when the system does not
// say.
std::string executablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

bool pathExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return "";
  std::string clean = std::filesystem::path(joined).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::string bundleRoot() {
  if (std::string root = envValue("KESTRIX_ROOT"); !root.empty()) return root;
  if (pathExists(std::string(kProbe))) return ".";
  const std::string exe = executablePath();
  if (exe.empty()) return ".";
  const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
  for (const std::filesystem::path& candidate : {dir, dir.parent_path()}) {
    if (pathExists(joinPath({candidate.string(), kProbe}))) return candidate.string();
  }
  return ".";
}

std::string credPath() {
  std::string dir = envValue("KESTRIX_SETUP_DIR");
  if (dir.empty()) return joinPath({"artifacts", "setup", "credentials.json"});
  return joinPath({dir, "credentials.json"});
}

std::string setupDir() {
  std::string dir = std::filesystem::path(credPath()).parent_path().string();
  return dir.empty() ? "." : dir;
}

std::string protectionPath() { return joinPath({setupDir(), "protection.json"}); }

BundleScript bundleScript(std::string_view root, std::string_view name) {
  std::string probe = joinPath({root, "scripts", name});
  if (root.starts_with('/')) return {probe, probe};
  return {std::move(probe), joinPath({"scripts", name})};
}

}  // namespace kestrix::helmgate
