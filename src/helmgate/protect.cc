#include "helmgate/protect.h"

#include <mutex>

#include "helmgate/answers.h"
#include "helmgate/run_timeout.h"
#include "helmgate/setup_answers.h"
#include "helmgate/setup_paths.h"
#include "helmgate/setup_text.h"

namespace kestrix::helmgate {
namespace {

constexpr std::chrono::seconds kInstallerLimit{900};
constexpr size_t kOutputTail = 2000;

}  // namespace

void postSetupProtect(Request&, Response& res) {
  const BundleScript script = bundleScript(bundleRoot(), "install_enforcement_plugins.sh");
  if (!pathExists(script.probe)) {
    return writeNotOK(res, 424,
                      "Protection installer is not in this package. Use the Linux bundle on the "
                      "server, then open this page.");
  }
  // Two installers working on the same sandboxes at once would trip over
  // each other; the second request is told instead of queued for minutes.
  static std::mutex running;
  std::unique_lock<std::mutex> one(running, std::try_to_lock);
  if (!one.owns_lock()) return writeNotOK(res, 409, "Protection installer is already running.");

  ChildSpec child;
  child.argv = {"bash", script.arg};
  child.dir = bundleRoot();
  RunResult run = runTimeout(std::move(child), kInstallerLimit);
  writeJSON(res, nlohmann::json{{"ok", run.error.empty()},
                                {"output", std::string(lastBytes(run.output, kOutputTail))}});
}

}  // namespace kestrix::helmgate
