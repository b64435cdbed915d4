#include "helmgate/agent_hooks.h"

#include <mutex>

#include "helmgate/answers.h"
#include "helmgate/protection.h"
#include "helmgate/run_timeout.h"
#include "helmgate/setup_answers.h"
#include "helmgate/setup_body.h"
#include "helmgate/setup_paths.h"
#include "helmgate/setup_text.h"

namespace kestrix::helmgate {
namespace {

constexpr std::chrono::seconds kInstallerLimit{30};

}  // namespace

void postSetupAgents(Request& req, Response& res) {
  auto enable = readFlagBody(req.body(), "enable");
  if (!enable) return writeError(res, 400, enable.error().message());

  const BundleScript script = bundleScript(bundleRoot(), "enable_agent_hooks.py");
  if (!pathExists(script.probe)) {
    return writeNotOK(res, 424, "Agent hook installer is not in this package.");
  }

  static std::mutex runs;
  std::lock_guard<std::mutex> one(runs);
  ChildSpec child;
  child.argv = {"python3", script.arg};
  if (!*enable) child.argv.push_back("--disable");
  child.dir = bundleRoot();
  RunResult run = runTimeout(std::move(child), kInstallerLimit);
  if (!run.error.empty()) {
    return writeError(res, 500, trimSpace(run.output + " " + run.error));
  }
  auto state = updateProtection([&](ProtectionState& s) { s.agentsEnabled = *enable; });
  if (!state) return writeError(res, 500, state.error().message());
  writeJSON(res, nlohmann::json{{"agents_enabled", *enable},
                                {"ok", true},
                                {"output", std::string(trimSpace(run.output))}});
}

}  // namespace kestrix::helmgate
