#include "policy/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix::policy {
namespace {

struct Case {
  const char* pattern;
  const char* path;
  bool covers;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(path_matches(c.pattern, c.path), c.covers)
        << "pattern " << c.pattern << " path " << c.path;
  }
}

TEST(PathMatches, LiteralsAndSingleWildcards) {
  expect_cases({
      {"/home/dev", "/home/dev", true},
      {"/home/dev", "/home/dev/notes.txt", false},
      {"/home/dev", "/home/de", false},
      {"/home/*/.ssh/**", "/home/dev/.ssh/id_rsa", true},
      {"/home/*/.ssh/**", "/Home/dev/.ssh/id_rsa", false},
      {"/tmp/*", "/tmp/a/b/c", true},  // "*" crosses "/"
      {"/tmp/*", "/tmp/", true},
      {"/tmp/*", "/tmp", false},
      {"/a?c", "/abc", true},
      {"/a?c", "/a/c", true},  // "?" matches "/" too
      {"/a?c", "/ac", false},
      {"/a?c",
       "/a\xc3\xa9"
       "c",
       true},  // one character, two bytes
      {"/a??c",
       "/a\xc3\xa9"
       "c",
       false},
      {"/*.rs", "/.hidden.rs", true},  // no special leading "."
      {"", "/", false},
      {"", "", true},
      {"\\x", "\\x", true},  // backslash is ordinary
      {"/a\\*", "/a\\bc", true},
      {"/{a,b}", "/a", false},  // braces are ordinary characters
      {"/{a,b}", "/{a,b}", true},
  });
}

TEST(PathMatches, CharacterSets) {
  expect_cases({
      {"/[abc]", "/b", true},
      {"/[abc]", "/d", false},
      {"/[a-c]x", "/bx", true},
      {"/[a-c]x", "/-x", false},
      {"/[a-]", "/-", true},
      {"/[-a]", "/-", true},
      {"/[!a-c]", "/d", true},
      {"/[!a-c]", "/b", false},
      {"/a[!x]b", "/a/b", true},  // a negated set matches "/"
      {"/a[/]b", "/a/b", true},
      {"/[]]", "/]", true},  // "]" first belongs to the set
      {"/[]a]", "/a", true},
      {"/[!]]", "/]", false},
      {"/[!]]", "/x", true},
      {"/[*]", "/*", true},  // brackets quote a wildcard
      {"/[*]", "/x", false},
      {"/[?]", "/?", true},
      {"/[[]", "/[", true},
      {"/[\xc3\xa9]", "/\xc3\xa9", true},
      {"/[\xc3\xa0-\xc3\xbf]", "/\xc3\xa9", true},
      {"/[z-a]", "/m", false},  // a reversed range holds nothing
  });
}

TEST(PathMatches, DoubleStarFillsWholeSegments) {
  expect_cases({
      {"/a/**/b", "/a/b", true},
      {"/a/**/b", "/a/x/b", true},
      {"/a/**/b", "/a/x/y/b", true},
      {"/a/**/b", "/a/xb", false},
      {"/a/**/b", "/a/x/yb", false},
      {"**/b", "b", true},
      {"**/b", "x/y/b", true},
      {"**/b", "/b", true},
      {"**/b", "xb", false},
      {"/a/**", "/a/x", true},
      {"/a/**", "/a/x/y", true},
      {"/a/**", "/a", false},
      {"/a/**", "/ab", false},
      {"**", "", true},
      {"**", "/any/thing", true},
      {"/a/**/**/b", "/a/b", true},  // consecutive "**" act as one
      {"/a/**/**/b", "/a/x/b", true},
      {"**/**", "x", true},
      {"/a/**/*.rs", "/a/main.rs", true},
      {"/a/**/*.rs", "/a/x/y/main.rs", true},
      {"/a/**/c/**/e", "/a/b/c/d/e", true},
      {"/a/**/c/**/e", "/a/c/e", true},
      {"/a/**/c/**/e", "/a/bc/e", false},
  });
}

TEST(PathMatches, TrailingSlashMeansEverythingBelow) {
  expect_cases({
      {"/home/dev/", "/home/dev/notes.txt", true},
      {"/home/dev/", "/home/dev/a/b", true},
      {"/home/dev/", "/home/dev", false},
      {"/home/dev/", "/home/dev/", true},  // the same text
      {"/", "/", true},
      {"/", "/etc/passwd", true},
      {"/opt/tools/", "/opt/toolsx", false},
  });
}

// A pattern that does not compile covers only the path spelled exactly like
// it; each row shows a path the pattern would cover if it had compiled.
TEST(PathMatches, InvalidPatternsCoverOnlyThemselves) {
  expect_cases({
      {"/data/[abc", "/data/[abc", true},
      {"/data/[abc", "/data/a", false},
      {"/data/[!", "/data/x", false},
      {"/data/[]", "/data/]", false},
      {"/data/**x", "/data/**x", true},
      {"/data/**x", "/data/yx", false},
      {"/a/b**", "/a/bc", false},
      {"x**/y", "x/y", false},
      {"/a/**[b]", "/a/b", false},
      {"/a/***", "/a/x", false},
      {"/a/***", "/a/***", true},
      {"/a/****/b", "/a/x/b", false},
      {"/a/[x]**", "/a/x", false},
      {"/a/b**/", "/a/b/c", false},   // "/" then "**" appended; still invalid
      {"/a/**/**x", "/a/b/", false},  // a bad "**" after a good one
      {"/a/**/**x", "/a/**/**x", true},
  });
}

TEST(PathMatches, InvalidUtf8IsMatchedByteForByte) {
  expect_cases({
      {"/a\xff", "/a\xff", true},
      {"/a?", "/a\xff", true},
      {"/a*", "/a\xff\xfe", true},
      {"/a\xfe", "/a\xff", false},
      {"/a[\xff]", "/a\xff", true},
  });
}

// Backtracking matchers take exponential time here; the automaton is linear in
// the path for a fixed pattern.
TEST(PathMatches, PathologicalPatternsFinish) {
  const std::string as(20000, 'a');
  EXPECT_FALSE(path_matches("*a*a*a*a*a*a*a*a*b", as));
  EXPECT_TRUE(path_matches("*a*a*a*a*a*a*a*a*", as));
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "/a";
  EXPECT_FALSE(path_matches("/**/a/**/a/**/a/**/a/**/b", deep));
  EXPECT_TRUE(path_matches("/**/a/**/a/**/a/**/a", deep));
}

}  // namespace
}  // namespace kestrix::policy
