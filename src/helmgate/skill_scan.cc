#include "helmgate/skill_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "helmgate/answers.h"
#include "helmgate/json_body.h"
#include "helmgate/run_timeout.h"
#include "helmgate/setup_answers.h"
#include "helmgate/setup_paths.h"
#include "helmgate/setup_text.h"

extern char** environ;

namespace kestrix::helmgate {
namespace {

constexpr std::chrono::seconds kScanLimit{180};

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool executableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool nonDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// `name` along PATH as a shell finds a program; an empty entry means ".", an
// empty or unset PATH finds nothing.
std::optional<std::string> lookPath(const std::string& name) {
  const std::string path = envValue("PATH");
  if (path.empty()) return std::nullopt;
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (executableFile(candidate)) return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

// The service's environment with PATH extended by the home directory's
// .local/bin. Replaced rather than appended: with two PATH entries a child
// would see the first.
std::vector<std::string> scannerEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("PATH=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("PATH=" + envValue("PATH") + ":" + joinPath({envValue("HOME"), ".local/bin"}));
  return env;
}

}  // namespace

std::string scrivetBin() {
  if (auto found = lookPath("scrivet")) return *found;
  if (nonDirectory("scrivet")) return "scrivet";
  const std::string home = joinPath({envValue("HOME"), ".local/bin/scrivet"});
  if (executableFile(home) || nonDirectory(home)) return home;
  return "";
}

void postSkillsScan(Request& req, Response& res) {
  std::string target;
  auto read = readRecord(req.body(), JsonExtent::kFirstValue, {{"target", &target}});
  if (!read || trimSpace(target).empty() || target.starts_with('-')) {
    return writeError(res, 400, "target required");
  }
  const std::string bin = scrivetBin();
  if (bin.empty()) return writeNotOK(res, 424, "Skill check is not installed on this computer yet.");

  ChildSpec child;
  child.argv = {bin, "scan", target, "--no-llm", "--format", "json"};
  child.env = scannerEnvironment();
  RunResult run = runTimeout(std::move(child), kScanLimit);
  if (!run.error.empty() && run.output.empty()) return writeError(res, 500, run.error);
  if (nlohmann::json::accept(run.output)) return writeJSONText(res, run.output);
  writeJSON(res, nlohmann::json{{"ok", run.error.empty()}, {"output", run.output}});
}

}  // namespace kestrix::helmgate
