/*
 * Table tests for the text-only path helpers. They pin down where normalize_path (filesystem
 * canonical form) and remove_dot_segments (URI dot removal) differ on the same kinds of input, and
 * that split_binary_id splits only at the first "@sha256:".
 */
#include "policy/paths.h"

#include <gtest/gtest.h>

namespace kestrix::policy {
namespace {

// An input and its expected output, shared by the normalize_path and remove_dot_segments tables.
struct Rewrite {
  const char* in;
  const char* out;
};

// These show that ".." never climbs above the root, that relative input gains a leading "/", that
// backslashes become "/", that a trailing "/" is dropped, and that "..." or "..b" are ordinary
// names.
TEST(NormalizePath, ResolvesByTextAlone) {
  const Rewrite cases[] = {
      {"/workspace/./app/../main.rs", "/workspace/main.rs"},
      {"//a///b/", "/a/b"},
      {"", "/"},
      {"/", "/"},
      {".", "/"},
      {"../../etc/passwd", "/etc/passwd"},
      {"/a/b/../../../../c", "/c"},
      {"src/main.rs", "/src/main.rs"},
      {"C:\\Users\\dev\\x.txt", "/C:/Users/dev/x.txt"},
      {"/Home/Dev/", "/Home/Dev"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/caf\xc3\xa9/./x", "/caf\xc3\xa9/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << "input: " << c.in;
}

// An empty digest after the marker is present but empty, unlike a missing marker. Later markers
// stay inside the digest, and "@sha512:" is not split.
TEST(SplitBinaryId, SplitsAtFirstMarker) {
  struct Case {
    const char* id;
    const char* path;
    std::optional<std::string_view> digest;
  } cases[] = {
      {"/usr/bin/git", "/usr/bin/git", std::nullopt},
      {"/usr/bin/git@sha256:0123", "/usr/bin/git", "0123"},
      {"/usr/bin/git@sha256:", "/usr/bin/git", ""},
      {"/bin/sh@sha256:aa@sha256:bb", "/bin/sh", "aa@sha256:bb"},
      {"@sha256:ab", "", "ab"},
      {"", "", std::nullopt},
      {"/x@sha512:ab", "/x@sha512:ab", std::nullopt},
  };
  for (const auto& c : cases) {
    auto [path, digest] = split_binary_id(c.id);
    EXPECT_EQ(path, c.path) << c.id;
    EXPECT_EQ(digest, c.digest) << c.id;
  }
}

// Unlike normalize_path, this keeps relative input relative and keeps a trailing "/" after a final
// "/." or "/..". "%2e" counts as a dot only when encoded once, so "%252e" stays as it is. Text
// after "?" or "#" is never rewritten.
TEST(RemoveDotSegments, FollowsUriRules) {
  const Rewrite cases[] = {
      {"/api/../admin", "/admin"},
      {"/api/items/7", "/api/items/7"},
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/api/%2e%2E/admin", "/admin"},
      {"/api/.%2e/admin", "/admin"},
      {"/api/%2E/x", "/api/x"},
      {"/api/%2e%2e%2e/x", "/api/%2e%2e%2e/x"},
      {"/api/%252e%252e/x", "/api/%252e%252e/x"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/a/..", "/"},
      {"/a/.", "/a/"},
      {"/a//../b", "/a/b"},  // ".." removes the empty segment only
      {"/...", "/..."},
      {"../x", "x"},
      {"./x", "x"},
      {"..", ""},
      {"", ""},
      {"/a/../b?next=/../c#/../d", "/b?next=/../c#/../d"},
      {"/a/..#frag", "/#frag"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_dot_segments(c.in), c.out) << "input: " << c.in;
}

// Each "/a/." adds "/a", and the final "/." adds one "/": 100000 × 2 + 1 = 200001 characters.
TEST(RemoveDotSegments, LongPathsStayLinear) {
  std::string path;
  for (int i = 0; i < 100000; ++i) path += "/a/.";
  EXPECT_EQ(remove_dot_segments(path).size(), 100000u * 2 + 1);
}

}  // namespace
}  // namespace kestrix::policy
