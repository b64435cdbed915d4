/*
 * Decides whether a program may run. The request is split into a path and an optional digest. The
 * first allow_binaries entry whose pattern matches the path decides, and it denies only when both
 * sides carry a digest and the digests differ. A path that no entry matches is denied.
 */
#include <string>

#include "policy/boundary.h"
#include "policy/glob.h"
#include "policy/paths.h"

namespace kestrix::policy {

DecisionRecord MaxBoundary::check_exec(std::string_view binary) const {
  constexpr std::string_view kAction = "process";
  // The program path is judged exactly as spelled: no normalisation, no lookup.
  const auto [path, digest] = split_binary_id(binary);
  for (const std::string& entry : process.allow_binaries) {
    const auto [pattern, pinned] = split_binary_id(entry);
    // Once a path matches, later entries are never consulted, even one whose digest would agree.
    if (!path_matches(pattern, path)) continue;
    // An unpinned entry, or a request with no digest, passes on path alone. The tests show that an
    // empty digest still counts as present.
    if (pinned && digest && *pinned != *digest) {
      std::string detail = "binary hash mismatch for ";
      detail += path;
      detail += ": expected ";
      detail += *pinned;
      detail += ", got ";
      detail += *digest;
      return deny(kAction, detail);
    }
    return allow(kAction, "binary allowed: " + std::string(path));
  }
  return deny(kAction, "binary not allowlisted: " + std::string(path));
}

}  // namespace kestrix::policy
