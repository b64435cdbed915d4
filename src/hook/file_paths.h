// Path text helpers of the hook: where a path named by an agent's tool really
// points. Lexical work only, except `resolve_target`, which also asks the file
// system where symbolic links lead.
//
// Stateless and thread-safe.
#ifndef KESTRIX_HOOK_FILE_PATHS_H_
#define KESTRIX_HOOK_FILE_PATHS_H_

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::hook {

// The absolute path `p` without empty, "." or ".." segments ("/a/./b/../c" ->
// "/a/c"); ".." at the root stays at the root.
std::string lexical_normal(std::string_view p);

// `p` taken against the absolute directory `base` when relative, then
// lexically normalised.
std::string absolute_from(std::string_view base, std::string_view p);

// "~" and "~/..." with `home` put in; nullopt when `home` is empty or the path
// names another user's home ("~alice/...").
std::optional<std::string> expand_tilde(std::string_view p, std::string_view home);

// Every absolute path that a file tool may touch when given `path` in the
// working directory `cwd` (empty when unknown): the path as given (relative
// ones against `cwd`, "~" against `home`), and, when a symbolic link on the way
// leads elsewhere, where it leads. A "~" path is also read literally against
// `cwd`, since not every tool expands it. The error says why nothing could be
// worked out (no cwd for a relative path, an empty path).
std::expected<std::vector<std::string>, std::string> resolve_target(std::string_view path,
                                                                     std::string_view cwd,
                                                                     std::string_view home);

// The directory part of a glob pattern before its first wildcard segment
// ("src/**/*.ts" -> "src", "*.md" -> ""); a pattern without wildcards is
// returned whole.
std::string glob_base(std::string_view pattern);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_FILE_PATHS_H_
