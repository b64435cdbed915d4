/*
 * Builds the command line for kestrix-supervisor from a tool call's questions, runs it as a child
 * process and turns its output and exit status into a Verdict or a reason for a person.
 * supervisor_call picks a check subcommand for exactly one question and otherwise an eval run. For
 * eval, ask_supervisor writes the request JSON to a temporary file and puts that file's path in
 * the last argument. read_decision accepts only status 0 or 2 paired with a readable decision
 * document, and summary condenses the supervisor's text when no decision comes.
 */
#include "hook/supervisor_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/child_process.h"
#include "common/json_write.h"

namespace kestrix::hook {
namespace {

// The supervisor's own words, trimmed to a line or two for a deny reason.
std::string summary(const std::string& output) {
  std::string out;
  size_t i = 0;
  // Walks the output line by line, trims leading blanks and tabs and trailing blanks and carriage
  // returns, drops empty lines and the "Caused by:" heading, and joins the rest with "; ". For
  // "Error: x\n\nCaused by:\n    io: y\n" this gives "Error: x; io: y".
  while (i < output.size()) {
    size_t eol = output.find('\n', i);
    std::string_view line(output.data() + i, (eol == std::string::npos ? output.size() : eol) - i);
    i = eol == std::string::npos ? output.size() : eol + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line == "Caused by:") continue;
    if (!out.empty()) out += "; ";
    out.append(line);
  }
  // Past 400 characters the text is cut to 400 and "..." is added, so a summary is at most 403
  // characters. Output with nothing left after trimming gives "no message".
  constexpr size_t kMax = 400;
  if (out.size() > kMax) {
    out.resize(kMax);
    out += "...";
  }
  return out.empty() ? "no message" : out;
}

// Removes the request file however the run ends.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::expected<std::string, std::string> write_temp(const std::filesystem::path& dir, const std::string& text) {
  std::string tmpl = (dir / "kestrix-hook-XXXXXX").string();
  // mkstemp creates the file and rewrites the XXXXXX in place, so tmpl becomes the path that is
  // returned.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected("cannot write the request file in " + dir.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried. Any other failure, or a write of zero bytes,
    // closes and removes the partial file and reports the errno saved before those calls.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return std::unexpected("cannot write the request file: " + std::string(std::strerror(err)));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return tmpl;
}

}  // namespace

SupervisorCall supervisor_call(const Questions& q, const SupervisorSetup& setup,
                               const std::string& request_file) {
  SupervisorCall call;
  call.args = {"--policy", (setup.root / "policy" / "max-boundary.yaml").string(),
               "--keys", (setup.root / "artifacts" / "keys" / "install").string()};
  auto& a = call.args;
  // With exactly one question, that check's own subcommand is used and a net check always says
  // GET. request_file is then unused and request_json stays empty.
  if (q.count() == 1) {
    if (!q.fs_reads.empty()) {
      a.insert(a.end(), {"check-fs", q.fs_reads[0]});
    } else if (!q.fs_writes.empty()) {
      a.insert(a.end(), {"check-fs", q.fs_writes[0], "--write"});
    } else if (!q.exec.empty()) {
      a.insert(a.end(), {"check-exec", q.exec[0]});
    } else {
      const NetQuestion& n = q.net[0];
      a.insert(a.end(), {"check-net", n.host, "GET", "--port", std::to_string(n.port), "--path", n.path});
    }
    return call;
  }
  // Zero or several questions become one JSON request. ordered_json keeps the keys in the order
  // fs_reads, fs_writes, exec, net, which the tests compare byte for byte.
  nlohmann::ordered_json req = nlohmann::ordered_json::object();
  req["fs_reads"] = q.fs_reads;
  req["fs_writes"] = q.fs_writes;
  req["exec"] = q.exec;
  req["net"] = nlohmann::ordered_json::array();
  for (const NetQuestion& n : q.net) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["host"] = n.host;
    e["port"] = n.port;
    e["method"] = "GET";
    e["path"] = n.path;
    req["net"].push_back(std::move(e));
  }
  call.request_json = write_json(req, 0, JsonEscapes::kStandard);
  // request_file must stay the last argument, because ask_supervisor overwrites args.back() with
  // the real path.
  a.insert(a.end(), {"eval", "--request-file", request_file});
  return call;
}

std::expected<Verdict, std::string> read_decision(const std::string& output, int exit_code) {
  // Any status other than 0 or 2 means no decision, even if a document was printed.
  if (exit_code != 0 && exit_code != 2) {
    return std::unexpected("kestrix-supervisor made no decision: " + summary(output));
  }
  // Text before the first brace, such as a warning line, is skipped. The rest must parse as one
  // JSON object with nothing after it, and a parse failure is reported rather than thrown.
  size_t brace = output.find('{');
  if (brace == std::string::npos) {
    if (exit_code == 2) return std::unexpected("kestrix-supervisor refused the question: " + summary(output));
    return std::unexpected("kestrix-supervisor printed no decision");
  }
  auto doc = nlohmann::json::parse(output.substr(brace), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::unexpected("kestrix-supervisor printed a decision that cannot be read");
  }
  auto decision = doc.find("decision");
  auto detail = doc.find("detail");
  auto signed_env = doc.find("signed");
  if (decision == doc.end() || !decision->is_string() || detail == doc.end() || !detail->is_string() ||
      signed_env == doc.end() || !signed_env->is_object()) {
    return std::unexpected("kestrix-supervisor printed a decision that cannot be read");
  }
  const std::string& d = decision->get_ref<const std::string&>();
  // allow must come with status 0 and deny with status 2. Any other decision word also fails here.
  if (!((d == "allow" && exit_code == 0) || (d == "deny" && exit_code == 2))) {
    return std::unexpected("kestrix-supervisor's decision does not agree with its exit status");
  }
  Verdict v;
  v.allow = d == "allow";
  v.detail = detail->get<std::string>();
  auto action = doc.find("action");
  if (action != doc.end() && action->is_string()) v.action = action->get<std::string>();
  return v;
}

std::expected<Verdict, std::string> ask_supervisor(const Questions& q, const SupervisorSetup& setup) {
  // Declared first so that its destructor removes the request file on every return below,
  // including after the child ran.
  TempFile request;
  SupervisorCall call = supervisor_call(q, setup, "");
  if (!call.request_json.empty()) {
    auto path = write_temp(setup.temp_dir, call.request_json);
    // When the configured directory fails, /tmp is tried once, and the error returned is from the
    // last attempt.
    if (!path && setup.temp_dir != "/tmp") path = write_temp("/tmp", call.request_json);
    if (!path) return std::unexpected(path.error());
    request.path = *path;
    call.args.back() = request.path;
  }
  ChildSpec spec;
  spec.argv.push_back((setup.root / "bin" / "kestrix-supervisor").string());
  spec.argv.insert(spec.argv.end(), call.args.begin(), call.args.end());
  spec.limit = setup.limit;
  ChildResult r = run_child(spec);
  switch (r.end) {
    case ChildResult::End::kStartFailed:
      return std::unexpected("kestrix-supervisor could not be started (" + r.error + ")");
    case ChildResult::End::kDeadline:
    case ChildResult::End::kCancelled: {
      auto ms = setup.limit.count();
      // A limit of 10000 ms reads "10 s", while 1500 ms stays "1500 ms".
      std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
      return std::unexpected("kestrix-supervisor gave no decision within " + limit);
    }
    case ChildResult::End::kExited:
      break;
  }
  // A kExited result whose exit_code is negative is reported with r.error instead of being read as
  // a decision.
  if (r.exit_code < 0) return std::unexpected("kestrix-supervisor ended with " + r.error);
  return read_decision(r.output, r.exit_code);
}

}  // namespace kestrix::hook
