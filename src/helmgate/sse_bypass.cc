#include "helmgate/sse_bypass.h"

#include <cstdlib>
#include <cstring>

#include "helmgate/answers.h"
#include "helmgate/setup_paths.h"

namespace kestrix::helmgate {

void getSSEBypassCheck(Request&, Response& res) {
  const char* env = std::getenv("KESTRIX_SSE_BYPASS_OK");
  const bool envVerified = env != nullptr && std::strcmp(env, "1") == 0;
  if (envVerified || pathExists("artifacts/sse-bypass.ok")) {
    return writeJSON(res, nlohmann::json{{"mode", "lab_or_file_verified"}, {"ok", true}});
  }
  res.setStatus(424);
  writeJSON(res, nlohmann::json{
                     {"error", "sse_bypass_unverified"},
                     {"message", "signed-supervisor SSE bypass not verified \u2014 failed deployment"},
                     {"ok", false}});
}

}  // namespace kestrix::helmgate
