/*
 * Decides the deployment gate's verdict. decode_answer accepts only a complete body that parses to
 * an object, and normalise turns every number in it into a binary64 value. judge_answer passes
 * only a 200 whose ok is boolean true, re-encoding the decoded object, and otherwise fails with
 * answer_text's rendering. judge_unreachable relies on the LocalVerification instead, and fail and
 * pass build every Verdict.
 */
#include "tollgate/gate.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/json_write.h"
#include "tollgate/answer_text.h"

namespace kestrix::tollgate {
namespace {

// Deeper nesting is refused rather than walked recursively.
constexpr int kMaxDepth = 10000;

// Turns every number into binary64; false when a value nests too deep or a
// number does not fit.
bool normalise(nlohmann::json& v, int depth) {
  if (depth > kMaxDepth) return false;
  if (v.is_number()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    // Reassigning the double turns an integer such as 424 into a float value, so re-encoding and
    // answer_text see one number kind.
    v = d;
    return true;
  }
  if (v.is_structured()) {
    for (auto& e : v) {
      if (!normalise(e, depth + 1)) return false;
    }
  }
  return true;
}

Verdict fail(std::string message) {
  return Verdict{.exit_status = 1, .out = "", .err = "FAILED: " + message + "\n"};
}

Verdict pass(const nlohmann::json& v) {
  return Verdict{.exit_status = 0, .out = write_json(v, 2, JsonEscapes::kHtmlSafe) + "\n", .err = ""};
}

}  // namespace

LocalVerification read_local_verification() {
  LocalVerification local;
  const char* env = std::getenv("KESTRIX_SSE_BYPASS_OK");
  // Any value other than exactly "1", "true" included, leaves env_ok false.
  local.env_ok = env != nullptr && std::string_view(env) == "1";
  struct stat st;
  local.marker_present = ::stat(std::string(kMarkerPath).c_str(), &st) == 0;
  return local;
}

std::optional<nlohmann::json> decode_answer(const HttpAnswer& answer) {
  if (!answer.body_complete) return std::nullopt;
  // The parser itself is iterative; only our own walk below recurses, and it
  // stops at kMaxDepth.
  nlohmann::json v = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  // A parse failure yields a discarded value, which is not an object, so it takes the same nullopt
  // path as arrays or a failed normalise.
  if (!v.is_object() || !normalise(v, 0)) return std::nullopt;
  return v;
}

Verdict judge_answer(const HttpAnswer& answer) {
  const std::optional<nlohmann::json> decoded = decode_answer(answer);
  if (answer.status == 200 && decoded) {
    const auto ok = decoded->find("ok");
    // ok must be a JSON boolean true; the string "true" or the number 1 falls through to the
    // failure line.
    if (ok != decoded->end() && ok->is_boolean() && ok->get<bool>()) return pass(*decoded);
  }
  return fail("sse bypass check failed (" + std::to_string(answer.status) +
              "): " + answer_text(decoded));
}

Verdict judge_unreachable(std::string_view transport_error, const LocalVerification& local) {
  if (local.present()) {
    return pass(nlohmann::json{{"mode", "local_only"},
                               {"note", "CP unreachable; lab local marker accepted"},
                               {"ok", true}});
  }
  return fail("control plane unreachable and local SSE bypass unverified: " +
              std::string(transport_error));
}

}  // namespace kestrix::tollgate
