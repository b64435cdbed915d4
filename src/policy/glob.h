// path_matches is the pattern test that the three checks share. Patterns are
// globs whose rules are ours: "*" and "?" cross "/", "**" fills whole
// segments, "[set]" and "[!set]" hold single characters and ranges, there is
// no escape character, and characters are whole UTF-8 characters. Matching runs
// in time proportional to pattern length times path length; no input makes it
// backtrack exponentially.
#ifndef KESTRIX_POLICY_GLOB_H_
#define KESTRIX_POLICY_GLOB_H_

#include <string_view>

namespace kestrix::policy {

// Whether `pattern`, as written in a boundary, covers `path`: true when the two
// are the same text; a pattern ending in "/" has "**" appended; a pattern that
// does not compile ("***", "**" joined to other characters in a segment, an
// unclosed "[") covers nothing else. Never fails.
bool path_matches(std::string_view pattern, std::string_view path);

}  // namespace kestrix::policy

#endif  // KESTRIX_POLICY_GLOB_H_
