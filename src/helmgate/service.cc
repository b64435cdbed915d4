/*
 * Reads the configuration from environment variables and fills a Router with its layers and
 * routes; the health, root and console handlers are defined here, and the other routes come from
 * their own modules.
 */
#include "helmgate/service.h"

#include <unistd.h>

#include <cstdlib>

#include "common/json_write.h"
#include "helmgate/answers.h"
#include "helmgate/demo.h"
#include "helmgate/export.h"
#include "helmgate/layers.h"
#include "helmgate/pages/pages.h"
#include "helmgate/plugins.h"
#include "helmgate/registry.h"
#include "helmgate/setup_routes.h"
#include "helmgate/sse_bypass.h"

namespace kestrix::helmgate {
namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

void registerHealth(Router& router) {
  // A function-local static, built on first registration and shared by every health answer, with a
  // trailing newline.
  static const std::string body =
      write_json(nlohmann::json{{"service", "kestrix-helmgate"}, {"status", "ok"}}, 2,
                 JsonEscapes::kHtmlSafe) +
      "\n";
  router.handle("GET", "/healthz", [](Request&, Response& res) {
    res.setHeader("Content-Type", "application/json");
    res.body() = body;
  });
}

void registerRoot(Router& router) {
  router.handle("GET", "/", [](Request&, Response& res) {
    // Redirects to /setup, with a small HTML link body for clients that do not follow redirects.
    res.setStatus(302);
    res.setHeader("Location", "/setup");
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.body() = "<a href=\"/setup\">Found</a>.\n\n";
  });
}

void registerConsole(Router& router) {
  router.handle("GET", "/console", [](Request&, Response& res) {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.body() = consoleHTML;
  });
}

}  // namespace

Config configFromEnv() {
  return Config{envOr("ADDR", "127.0.0.1:8080"), envOr("KEY_DIR", "artifacts/keys/helmgate")};
}

void installLayers(Router& router, bool loopbackOnly) {
  // Registration order fixes nesting, the first layer being outermost, so the log sees every
  // answer; colour is used only when standard output is a terminal.
  router.use(requestLog(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1));
  router.use(recoverer());
  router.use(originGuard(loopbackOnly));
}

void registerRoutes(Router& router, Store& store) {
  registerHealth(router);
  router.handle("GET", "/v1/plugins", getPlugins);
  registerRegistry(router, store);
  registerExport(router, store);
  router.handle("GET", "/v1/sse-bypass/check", getSSEBypassCheck);
  registerSetup(router);
  registerDemo(router, store);
  registerRoot(router);
  registerConsole(router);
}

}  // namespace kestrix::helmgate
