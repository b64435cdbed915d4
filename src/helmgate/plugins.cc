/*
 * Two setup handlers. One passes the plugin status file through as JSON text, or gives a fixed
 * fallback answer. The other reads an install flag, stores its negation through updateProtection
 * and answers with the saved protection state.
 */
#include "helmgate/plugins.h"

#include "common/file_io.h"
#include "helmgate/answers.h"
#include "helmgate/protection.h"
#include "helmgate/setup_body.h"

namespace kestrix::helmgate {

void getPlugins(Request&, Response& res) {
  auto status = read_file("artifacts/plugins/status.json");
  // Any read failure, whether a missing or an unreadable file, falls through to the fallback
  // answer below.
  if (status) return writeJSONText(res, *status);
  writeJSON(res, nlohmann::json{{"default_enabled", true},
                                {"error", "status not probed yet"},
                                {"plugins", nlohmann::json::array()}});
}

void postSetupPlugins(Request& req, Response& res) {
  auto install = readFlagBody(req.body(), "install");
  if (!install) return writeError(res, 400, install.error().message());
  auto state = updateProtection([&](ProtectionState& s) { s.pluginsDeclined = !*install; });
  if (!state) return writeError(res, 500, state.error().message());
  writeJSON(res, state->toJSON());
}

}  // namespace kestrix::helmgate
