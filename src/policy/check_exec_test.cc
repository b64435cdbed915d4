/*
 * Table-driven tests for check_exec. Each case names the binary requested and the expected verdict
 * and detail, run against a boundary whose only configured field is the process allowlist. The
 * tables fix several rules: paths are compared as spelled, digests are compared exactly and
 * case-sensitively, the first matching entry decides, and entry paths act as glob patterns.
 */
#include <gtest/gtest.h>

#include "policy/boundary.h"

namespace kestrix::policy {
namespace {

struct Case {
  const char* binary;
  Decision decision;
  const char* detail;
};

// Each call builds a fresh boundary, so rows in one table share an allowlist but tables never
// affect each other. Every record must carry action "process".
void expect_cases(const std::vector<std::string>& allow_binaries, const std::vector<Case>& cases) {
  MaxBoundary b;
  b.process.allow_binaries = allow_binaries;
  for (const auto& c : cases) {
    DecisionRecord r = b.check_exec(c.binary);
    EXPECT_EQ(r.decision, c.decision) << c.binary;
    EXPECT_EQ(r.detail, c.detail) << c.binary;
    EXPECT_EQ(r.action, "process");
  }
}

constexpr Decision kAllow = Decision::Allow;
constexpr Decision kDeny = Decision::Deny;

// An entry without a digest accepts any digest, even an empty one. "/usr/bin/../bin/git" and a
// bare "git" fail because the path is never normalised or looked up.
TEST(CheckExec, UnpinnedEntryAllowsAnyDigest) {
  expect_cases({"/usr/bin/git"},
               {
                   {"/usr/bin/git", kAllow, "binary allowed: /usr/bin/git"},
                   {"/usr/bin/git@sha256:0123", kAllow, "binary allowed: /usr/bin/git"},
                   {"/usr/bin/git@sha256:", kAllow, "binary allowed: /usr/bin/git"},
                   {"/usr/bin/../bin/git", kDeny, "binary not allowlisted: /usr/bin/../bin/git"},
                   {"git", kDeny, "binary not allowlisted: git"},
                   {"", kDeny, "binary not allowlisted: "},
               });
}

TEST(CheckExec, PinnedEntryComparesDigestsExactly) {
  expect_cases({"/usr/bin/git@sha256:aaaa"},
               {
                   {"/usr/bin/git@sha256:aaaa", kAllow, "binary allowed: /usr/bin/git"},
                   {"/usr/bin/git@sha256:bbbb", kDeny,
                    "binary hash mismatch for /usr/bin/git: expected aaaa, got bbbb"},
                   {"/usr/bin/git@sha256:AAAA", kDeny,
                    "binary hash mismatch for /usr/bin/git: expected aaaa, got AAAA"},
                   {"/usr/bin/git@sha256:", kDeny,
                    "binary hash mismatch for /usr/bin/git: expected aaaa, got "},
                   {"/usr/bin/git", kAllow, "binary allowed: /usr/bin/git"},
               });
  // An entry with an empty digest is still pinned, so any non-empty request digest counts as a
  // mismatch.
  expect_cases({"/usr/bin/git@sha256:"},
               {{"/usr/bin/git@sha256:aa", kDeny,
                 "binary hash mismatch for /usr/bin/git: expected , got aa"}});
}

// The second entry would accept bbbb, but the first entry with a matching path already denies.
TEST(CheckExec, FirstMatchingPathDecides) {
  expect_cases({"/usr/bin/git@sha256:aaaa", "/usr/bin/git@sha256:bbbb"},
               {{"/usr/bin/git@sha256:bbbb", kDeny,
                 "binary hash mismatch for /usr/bin/git: expected aaaa, got bbbb"}});
  // The identifier splits at its first "@sha256:", so the rest of the string, second marker
  // included, becomes the pinned digest. A request carrying only "aa" is therefore a mismatch.
  expect_cases({"/bin/sh@sha256:aa@sha256:bb"},
               {
                   {"/bin/sh@sha256:aa@sha256:bb", kAllow, "binary allowed: /bin/sh"},
                   {"/bin/sh@sha256:aa", kDeny,
                    "binary hash mismatch for /bin/sh: expected aa@sha256:bb, got aa"},
               });
}

TEST(CheckExec, EntryPathsArePatterns) {
  expect_cases({"/usr/bin/*", "/opt/tools/"},
               {
                   {"/usr/bin/python3", kAllow, "binary allowed: /usr/bin/python3"},
                   {"/usr/bin/x/y", kAllow, "binary allowed: /usr/bin/x/y"},
                   {"/opt/tools/a/b", kAllow, "binary allowed: /opt/tools/a/b"},
                   {"/opt/tools", kDeny, "binary not allowlisted: /opt/tools"},
               });
  // An entry with an empty path matches only an empty request path, with or without a digest.
  expect_cases({"@sha256:ab"}, {
                                   {"@sha256:ab", kAllow, "binary allowed: "},
                                   {"", kAllow, "binary allowed: "},
                                   {"/bin/sh", kDeny, "binary not allowlisted: /bin/sh"},
                               });
  // "*" matches the empty path left over after splitting "@sha256:ab".
  expect_cases({"*"}, {{"@sha256:ab", kAllow, "binary allowed: "}});
  // An empty allowlist denies every binary.
  expect_cases({}, {{"/usr/bin/git", kDeny, "binary not allowlisted: /usr/bin/git"}});
}

}  // namespace
}  // namespace kestrix::policy
