// The credential scanner: searches an outgoing request body for secrets with a
// fixed table of four named RE2 patterns, over the body itself, over every
// standalone strictly-Base64 word decoded (when the result is UTF-8), and over
// the body with its lines trimmed and re-joined. It reports what it found; it
// decides nothing.
//
// Time is linear in the body's size (RE2 never backtracks). The pattern table
// is built once per process, safely under concurrent first use, and is
// read-only afterwards; scan_body may run on several threads at once.
#ifndef KESTRIX_DLP_SCANNER_H_
#define KESTRIX_DLP_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace kestrix::dlp {

enum class DlpVerdict { Clean, Deny, Unknown };

struct DlpResult {
  DlpVerdict verdict = DlpVerdict::Clean;
  // Deny: the names that matched, sorted by byte value, each once.
  // Unknown: {"body_too_large_unscanned"}. Clean: empty.
  std::vector<std::string> findings;
};

struct NamedPattern {
  std::string_view name;
  const re2::RE2* re;
};

// Bodies longer than this cannot be vouched for: nothing found in them gives
// Unknown when the scan fails closed.
inline constexpr std::size_t kMaxVouchedBodyBytes = 8'000'000;

// The pattern table, in order: "aws_access_key", "generic_api_key",
// "private_key_header", "github_pat". Built on first use.
const std::vector<NamedPattern>& patterns();

// Scans the whole `body` (valid UTF-8), whatever its size.
DlpResult scan_body(std::string_view body, bool fail_closed);

}  // namespace kestrix::dlp

#endif  // KESTRIX_DLP_SCANNER_H_
