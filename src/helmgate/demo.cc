/*
 * Runs the supervisor's check-fs command on two fixed paths and serves the outcome as POST
 * /v1/demo/allow-block. supervisorBin picks the executable. runCheckFS runs it under a 20-second
 * limit, stops it when the client hangs up, and pulls the decision out of the JSON in its output.
 * The handler chains the two runs and, on a deny, appends a denial to the store under its
 * exclusive lock.
 */
#include "helmgate/demo.h"

#include <sys/stat.h>

#include "common/child_process.h"
#include "helmgate/answers.h"
#include "helmgate/json_body.h"

namespace kestrix::helmgate {
namespace {

constexpr std::chrono::seconds kCheckLimit{20};
constexpr const char* kAllowPath = "/workspace/app/main.rs";
constexpr const char* kDenyPath = "/home/dev/.ssh/id_rsa";
const char* const kDecisionError = "supervisor returned no decision";

}  // namespace

std::string supervisorBin() {
  for (const char* candidate : {"bin/kestrix-supervisor", "target/release/kestrix-supervisor"}) {
    struct stat st{};
    // Any one of the owner, group or other execute bits is enough. stat follows links, so a link
    // to an executable counts.
    if (::stat(candidate, &st) == 0 && (st.st_mode & 0111) != 0) return candidate;
  }
  return "";
}

std::expected<CheckFSResult, Error> runCheckFS(int clientFd, const std::string& program,
                                               const std::string& path) {
  ChildSpec cmd;
  cmd.argv = {program, "--policy", "policy/max-boundary.yaml", "--keys",
               "artifacts/keys/install", "check-fs", path};
  cmd.limit = kCheckLimit;
  cmd.cancel_fd = clientFd;
  // POLLRDHUP on the client's descriptor lets run_child notice the peer shutting down its side and
  // cancel the child.
  cmd.cancel_events = POLLRDHUP;
  ChildResult run = run_child(cmd);

  // The JSON is looked for from the first brace, because the output may carry other text before
  // it. Only when no brace appears is the run's end (deadline or cancel) turned into an error.
  const size_t brace = run.output.find('{');
  if (brace == std::string::npos) {
    if (run.end == ChildResult::End::kDeadline) return std::unexpected(Error("context deadline exceeded"));
    if (run.end == ChildResult::End::kCancelled) return std::unexpected(Error("context canceled"));
    return std::unexpected(Error(kDecisionError));
  }
  std::string raw = run.output.substr(brace);
  std::string decision;
  // kExactlyOne makes any text after the document an error, so output written after the JSON fails
  // the check.
  auto read = readRecord(raw, JsonExtent::kExactlyOne, {{"decision", &decision}});
  if (!read) return std::unexpected(read.error());
  // A missing, null or empty "decision" all leave the string empty, and each counts as no
  // decision.
  if (decision.empty()) return std::unexpected(Error(kDecisionError));
  return CheckFSResult{std::move(decision), std::move(raw)};
}

void registerDemo(Router& router, Store& store) {
  router.handle("POST", "/v1/demo/allow-block", [&store](Request& req, Response& res) {
    const std::string bin = supervisorBin();
    if (bin.empty()) return writeError(res, 424, "supervisor binary missing");
    // The allow run goes first; if it fails, the answer is 502 and the deny check never runs.
    auto allow = runCheckFS(req.clientFd(), bin, kAllowPath);
    if (!allow) return writeError(res, 502, allow.error().message());
    auto deny = runCheckFS(req.clientFd(), bin, kDenyPath);
    if (!deny) return writeError(res, 502, deny.error().message());
    // Only a "deny" is recorded. An "allow" for the protected path still answers 200 but leaves no
    // denial.
    if (deny->decision == "deny") {
      store.exclusive([&](Store::Records& recs) {
        recs.denials.push_back(Denial{id(), "fs.read", std::string("deny ") + kDenyPath, "demo",
                                      nowUTC()});
      });
    }
    auto outcome = [](const CheckFSResult& r, const char* path) {
      return nlohmann::json{{"decision", r.decision}, {"path", path}, {"raw", r.raw}};
    };
    writeJSON(res, nlohmann::json{{"allow", outcome(*allow, kAllowPath)},
                                  {"deny", outcome(*deny, kDenyPath)}});
  });
}

}  // namespace kestrix::helmgate
