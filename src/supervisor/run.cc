/*
 * Carries one supervisor run from the parsed command to an exit status. init-keys is handled first
 * and needs neither the policy nor a stored key. Every other command loads the boundary, then the
 * install key, answers its question through the visitor, signs the record and writes the rendered
 * document. Each error goes through fail, which writes a report to standard error and returns 1,
 * so standard output stays empty unless signing succeeded. A deny exits 2 only after its document
 * has been written.
 */
#include "supervisor/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <string>

#include "common/file_io.h"
#include "dlp/scanner.h"
#include "policy/boundary.h"
#include "sign/install_key.h"
#include "supervisor/error_report.h"
#include "supervisor/eval_request.h"
#include "supervisor/findings.h"
#include "supervisor/out_document.h"
#include "supervisor/timestamp.h"

namespace kestrix::supervisor {
namespace {

using policy::Decision;
using policy::DecisionRecord;

// Merges the lambdas below into one callable, so std::visit picks the matching overload for each
// command alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

int fail(const Error& error) {
  std::string report = format_error_report(error);
  std::fwrite(report.data(), 1, report.size(), stderr);
  return 1;
}

// Writes all of `bytes` to standard output.
std::expected<void, Error> write_stdout(std::string_view bytes) {
  // write may take only part of the buffer, so the loop drops what was written and writes again;
  // EINTR retries instead of failing.
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<std::string, Error> read_text_file(const std::string& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  // A body file that is not valid UTF-8 becomes an error, so the run ends with status 1 instead of
  // scanning it.
  if (!is_valid_utf8(*text)) return std::unexpected(Error("stream did not contain valid UTF-8"));
  return text;
}

// check-net: the network check, then — only when it allows — the body scan,
// whose finding (or an unscannable body) overrules the allow.
std::expected<DecisionRecord, Error> check_net(const policy::MaxBoundary& boundary,
                                               const CheckNet& req) {
  std::string body = req.body;
  // A body file, when given, replaces the inline body entirely.
  if (req.body_file) {
    auto text = read_text_file(*req.body_file);
    if (!text) return std::unexpected(text.error());
    body = std::move(*text);
  }
  DecisionRecord record =
      boundary.check_network(req.host, req.port, req.method, req.path, req.git_write);
  if (record.decision == Decision::Deny) return record;
  dlp::DlpResult scan = dlp::scan_body(body, /*fail_closed=*/true);
  // Deny and Unknown both overwrite decision, reason and detail but keep the boundary's action;
  // findings {"a","b"} give the detail dlp findings: ["a", "b"].
  switch (scan.verdict) {
    case dlp::DlpVerdict::Clean:
      break;
    case dlp::DlpVerdict::Deny:
      record.decision = Decision::Deny;
      record.reason = "dlp_deny";
      record.detail = "dlp findings: " + format_findings(scan.findings);
      break;
    case dlp::DlpVerdict::Unknown:
      record.decision = Decision::Deny;
      record.reason = "dlp_unknown_fail_closed";
      record.detail = "dlp unknown: " + format_findings(scan.findings);
      break;
  }
  return record;
}

int init_keys(const Cli& cli) {
  sign::InstallKey key = sign::InstallKey::generate_local();
  if (auto saved = key.save(cli.keys); !saved) return fail(saved.error());
  if (auto w = write_stdout(render_init_keys(key)); !w) return fail(w.error());
  return 0;
}

}  // namespace

int run(const Cli& cli) {
  if (std::holds_alternative<InitKeys>(cli.cmd)) return init_keys(cli);

  // The boundary loads before the key, so a bad policy is reported even when the keys are also
  // missing.
  auto boundary = policy::MaxBoundary::load(cli.policy);
  if (!boundary) return fail(boundary.error().context("load policy " + cli.policy));

  auto key = sign::InstallKey::load(cli.keys);
  if (!key) return fail(key.error().context("load install keys (run init-keys)"));

  std::expected<DecisionRecord, Error> record = std::visit(
      Overloaded{
          [](const InitKeys&) -> std::expected<DecisionRecord, Error> {
            // init-keys already returned above, but the visitor needs a case for every
            // alternative.
            return std::unexpected(Error("init-keys takes no decision"));
          },
          [&](const CheckFs& c) -> std::expected<DecisionRecord, Error> {
            return boundary->check_fs(c.path, c.write);
          },
          [&](const CheckExec& c) -> std::expected<DecisionRecord, Error> {
            return boundary->check_exec(c.binary);
          },
          [&](const CheckNet& c) { return check_net(*boundary, c); },
          [&](const Eval& c) { return eval_request(*boundary, c.request_file); },
      },
      cli.cmd);
  if (!record) return fail(record.error());

  auto envelope = key->sign_json(*record);
  if (!envelope) return fail(envelope.error().context("sign decision (fail closed)"));
  // An envelope without a signature counts as a signing failure, so no unsigned record is printed.
  if (envelope->signature_b64.empty()) return fail(Error("empty signature"));

  if (auto w = write_stdout(render_out(*record, *envelope, rfc3339_utc_now())); !w) {
    return fail(w.error());
  }
  return record->decision == Decision::Deny ? 2 : 0;
}

}  // namespace kestrix::supervisor
