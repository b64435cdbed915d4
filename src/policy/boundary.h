// MaxBoundary is the installation's maximum boundary: the paths agents may read
// or write, the programs they may start and the network endpoints they may use.
// It is loaded from one YAML document and never changed afterwards; the three
// checks only read it, and every check gives a DecisionRecord (checks never
// fail). Lists keep document order: the first matching entry decides.
//
// A loaded MaxBoundary is immutable and may be shared between threads.
#ifndef KESTRIX_POLICY_BOUNDARY_H_
#define KESTRIX_POLICY_BOUNDARY_H_

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "policy/decision.h"

namespace kestrix::policy {

struct FilesystemPolicy {
  std::vector<std::string> read_write;  // may be read and written
  std::vector<std::string> read_only;   // may be read
  std::vector<std::string> deny;        // vetoes both grant lists
};

struct ProcessPolicy {
  std::vector<std::string> allow_binaries;  // binary identities; paths are patterns
};

struct Endpoint {
  std::string host;  // compared byte for byte
  std::uint16_t port = 0;
  std::vector<std::string> methods;     // compared with ASCII case folded
  std::vector<std::string> path_globs;  // empty: every path
  bool deny_git_write = false;
};

struct NetworkPolicy {
  std::vector<Endpoint> endpoints;
};

struct MaxBoundary {
  std::uint32_t version = 0;
  FilesystemPolicy filesystem;
  ProcessPolicy process;
  NetworkPolicy network;

  // Reads and parses the boundary file. Errors: "io: <system text>" (missing,
  // unreadable, a directory, not UTF-8) or "yaml: <reader text>" (syntax,
  // "missing field `x`", "duplicate field `x`", a wrong shape naming
  // "struct …" or "a sequence", out-of-range integers, empty file, several
  // documents), each with the inner error as its cause.
  static std::expected<MaxBoundary, Error> load(const std::filesystem::path& path);

  // Parses YAML text; the "yaml: …" half of load().
  static std::expected<MaxBoundary, Error> parse(std::string_view yaml_text);

  // May `path` be read (write false) or written (write true)? The path is
  // normalised by text alone (normalize_path); the deny list vetoes first, then
  // read_write (and, for reads, read_only) grant. Action "filesystem".
  DecisionRecord check_fs(std::string_view path, bool write) const;

  // May the program named by the binary identity `binary` ("PATH" or
  // "PATH@sha256:DIGEST") start? Action "process".
  DecisionRecord check_exec(std::string_view binary) const;

  // May this request go out? The first endpoint with equal host and port
  // decides; the method is upper-cased by full Unicode rules; path globs are
  // matched against the path after dot-segment removal, while details show the
  // path as given. Action "network".
  DecisionRecord check_network(std::string_view host, std::uint16_t port,
                               std::string_view method, std::string_view path,
                               bool git_write) const;
};

}  // namespace kestrix::policy

#endif  // KESTRIX_POLICY_BOUNDARY_H_
