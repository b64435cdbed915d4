// The deployment gate's verdict: from the control plane's answer, or, when no
// answer arrived, from the local verification (the marker file or the
// environment setting) noted before the request.
//
// A run passes only on a 200 answer that is a JSON object whose "ok" is true;
// every other answer fails, however the control plane words it, so a proxy's
// or load balancer's 200 page never passes a deployment. The local
// verification stands in only when the control plane could not be reached.
// Stateless apart from read_local_verification, which reads the process's
// environment and working directory.
#ifndef KESTRIX_TOLLGATE_GATE_H_
#define KESTRIX_TOLLGATE_GATE_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tollgate/http_get.h"

namespace kestrix::tollgate {

// The marker a lab records the bypass verification with, relative to the
// working directory.
inline constexpr std::string_view kMarkerPath = "artifacts/sse-bypass.ok";

// What vouches for the bypass locally.
struct LocalVerification {
  bool env_ok = false;          // KESTRIX_SSE_BYPASS_OK is exactly "1"
  bool marker_present = false;  // the status query on kMarkerPath succeeded
  bool present() const { return env_ok || marker_present; }
};

// Reads KESTRIX_SSE_BYPASS_OK and queries the marker (following symbolic
// links: a dangling one does not count).
LocalVerification read_local_verification();

// What the run prints and how it ends.
struct Verdict {
  int exit_status = 1;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// The answer's body as a JSON object, or nullopt when the body is incomplete,
// is not exactly one JSON value, is not an object, nests deeper than the
// decoder allows, or holds a number outside binary64. Numbers come back as
// binary64 values, as the answer's consumers read them.
std::optional<nlohmann::json> decode_answer(const HttpAnswer& answer);

// The verdict on an answer that arrived. The local verification plays no part.
Verdict judge_answer(const HttpAnswer& answer);

// The verdict when no answer arrived; `transport_error` is the request's error
// text.
Verdict judge_unreachable(std::string_view transport_error, const LocalVerification& local);

}  // namespace kestrix::tollgate

#endif  // KESTRIX_TOLLGATE_GATE_H_
