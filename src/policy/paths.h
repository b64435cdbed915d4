// Text-only path and identity helpers of the checks. Nothing here touches the
// file system.
#ifndef KESTRIX_POLICY_PATHS_H_
#define KESTRIX_POLICY_PATHS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrix::policy {

// Canonical form of a filesystem path by text alone: "\" becomes "/", empty
// and "." segments are dropped, ".." drops the last kept segment (nothing above
// the root), and the result is "/" followed by the kept segments joined by "/".
// "src/main.rs" -> "/src/main.rs"; "C:\Users\x" -> "/C:/Users/x".
std::string normalize_path(std::string_view path);

// Splits a binary identity at its first "@sha256:" into the path part and the
// digest part (present but possibly empty), or the whole text and nullopt.
std::pair<std::string_view, std::optional<std::string_view>> split_binary_id(
    std::string_view identity);

// RFC 3986 remove_dot_segments on a request path, where "%2e"/"%2E" count as
// ".". The query and fragment, if any, are kept unchanged after the path.
// "/api/../admin" -> "/admin".
std::string remove_dot_segments(std::string_view path);

}  // namespace kestrix::policy

#endif  // KESTRIX_POLICY_PATHS_H_
