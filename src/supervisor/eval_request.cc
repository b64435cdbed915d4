/*
 * Decides a whole eval batch against one MaxBoundary. Every path, program and network request is
 * checked in turn and the first denial is returned, and each network body also goes through
 * dlp::scan_body. eval_request reads, checks and parses the request file first, and hands back any
 * failure as an Error.
 */
#include "supervisor/eval_request.h"

#include "common/file_io.h"
#include "dlp/scanner.h"
#include "supervisor/findings.h"

namespace kestrix::supervisor {

using policy::Decision;
using policy::DecisionRecord;

// The order is fixed: reads, writes, programs, then network requests. Any record other than Deny
// is dropped, and an empty request is allowed.
DecisionRecord evaluate(const policy::MaxBoundary& boundary, const EvalReq& request) {
  for (const auto& path : request.fs_reads) {
    DecisionRecord r = boundary.check_fs(path, false);
    if (r.decision == Decision::Deny) return r;
  }
  for (const auto& path : request.fs_writes) {
    DecisionRecord r = boundary.check_fs(path, true);
    if (r.decision == Decision::Deny) return r;
  }
  for (const auto& binary : request.exec) {
    DecisionRecord r = boundary.check_exec(binary);
    if (r.decision == Decision::Deny) return r;
  }
  for (const auto& net : request.net) {
    DecisionRecord r =
        boundary.check_network(net.host, net.port, net.method, net.path, net.git_write);
    if (r.decision == Decision::Deny) return r;
    // A body is scanned only after its network check passed, with fail_closed set.
    dlp::DlpResult scan = dlp::scan_body(net.body, /*fail_closed=*/true);
    if (scan.verdict != dlp::DlpVerdict::Clean) {
      // Within a batch an unscannable body is reported like a finding.
      r.decision = Decision::Deny;
      r.reason = "dlp_deny";
      r.detail = format_findings(scan.findings);
      return r;
    }
  }
  return DecisionRecord{Decision::Allow, "eval_allow", "eval", "all checks passed"};
}

std::expected<DecisionRecord, Error> eval_request(const policy::MaxBoundary& boundary,
                                                  const std::filesystem::path& request_file) {
  auto text = read_file(request_file);
  if (!text) return std::unexpected(text.error());
  // Invalid UTF-8 is refused before the JSON reader sees the text.
  if (!is_valid_utf8(*text)) return std::unexpected(Error("stream did not contain valid UTF-8"));
  auto request = read_eval_request(*text);
  if (!request) return std::unexpected(request.error());
  return evaluate(boundary, *request);
}

}  // namespace kestrix::supervisor
