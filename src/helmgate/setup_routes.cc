#include "helmgate/setup_routes.h"

#include "helmgate/agent_hooks.h"
#include "helmgate/answers.h"
#include "helmgate/credentials.h"
#include "helmgate/pages/pages.h"
#include "helmgate/plugins.h"
#include "helmgate/protect.h"
#include "helmgate/protection.h"
#include "helmgate/skill_scan.h"

namespace kestrix::helmgate {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
#error "unsupported architecture"
#endif

void getSetupPage(Request&, Response& res) {
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  res.body() = setupHTML;
}

void getPlatform(Request&, Response& res) {
  writeJSON(res, nlohmann::json{
                     {"arch", kArch},
                     {"os", "linux"},
                     {"summary",
                      "Linux. Protection can run on this computer. Open this page in a browser; "
                      "there is nothing else to operate."}});
}

void getProtection(Request&, Response& res) { writeJSON(res, protectionState().toJSON()); }

}  // namespace

void registerSetup(Router& router) {
  router.handle("GET", "/setup", getSetupPage);
  router.handle("GET", "/v1/setup/platform", getPlatform);
  router.handle("GET", "/v1/setup/credentials", getCredentials);
  router.handle("POST", "/v1/setup/credentials", postCredentials);
  router.handle("POST", "/v1/skills/scan", postSkillsScan);
  router.handle("GET", "/v1/setup/protection", getProtection);
  router.handle("POST", "/v1/setup/plugins", postSetupPlugins);
  router.handle("POST", "/v1/setup/agents", postSetupAgents);
  router.handle("POST", "/v1/setup/protect", postSetupProtect);
}

}  // namespace kestrix::helmgate
