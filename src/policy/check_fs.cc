/*
 * Decides filesystem access for a normalised path in a fixed order. Deny patterns win first. A
 * read_write match then grants either mode, a write with no read_write match is refused, and only
 * reads go on to read_only. Each detail names the pattern that decided.
 */
#include <string>

#include "policy/boundary.h"
#include "policy/glob.h"
#include "policy/paths.h"

namespace kestrix::policy {

namespace {
constexpr std::string_view kAction = "filesystem";

// "<label> (<pattern>): <path>"
std::string rule_detail(std::string_view label, std::string_view pattern, std::string_view path) {
  std::string s(label);
  s += " (";
  s += pattern;
  s += "): ";
  s += path;
  return s;
}
}  // namespace

DecisionRecord MaxBoundary::check_fs(std::string_view path, bool write) const {
  // Patterns see only the normalised form; "../../etc/passwd" is judged as "/etc/passwd".
  const std::string p = normalize_path(path);
  for (const std::string& d : filesystem.deny) {
    if (path_matches(d, p)) return deny(kAction, rule_detail("denied by deny list", d, p));
  }
  for (const std::string& g : filesystem.read_write) {
    if (path_matches(g, p)) {
      return allow(kAction, rule_detail(write ? "read_write grant" : "read grant", g, p));
    }
  }
  // Without this exit, a read_only match would let a write through.
  if (write) return deny(kAction, "write not granted: " + p);
  for (const std::string& g : filesystem.read_only) {
    if (path_matches(g, p)) return allow(kAction, rule_detail("read grant", g, p));
  }
  return deny(kAction, "read not granted: " + p);
}

}  // namespace kestrix::policy
