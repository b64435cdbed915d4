// tollgate: fails a deployment (exit 1) unless the control plane reports the
// signed-supervisor SSE bypass as verified, or, when the control plane cannot
// be reached, a local verification is present. Arguments are ignored.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tollgate/gate.h"
#include "tollgate/http_get.h"
#include "tollgate/url.h"

int main() {
  using namespace kestrix::tollgate;
  const std::string url = check_url(std::getenv("KESTRIX_CP_URL"));
  // Noted before the request, whatever its outcome.
  const LocalVerification local = read_local_verification();

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto answer = http_get(url, std::chrono::seconds(5));
  const Verdict verdict =
      answer ? judge_answer(*answer) : judge_unreachable(answer.error().message(), local);
  curl_global_cleanup();

  std::fwrite(verdict.out.data(), 1, verdict.out.size(), stdout);
  std::fwrite(verdict.err.data(), 1, verdict.err.size(), stderr);
  return verdict.exit_status;
}
