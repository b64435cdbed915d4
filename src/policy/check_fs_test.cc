/*
 * Table-driven tests for check_fs, run against a shared developer boundary and a few edge
 * boundaries. Each case gives a path and a mode with the expected verdict and detail. Every record
 * must carry action "filesystem" and the reason that matches its verdict. The tables fix the
 * deny-first order, read_write winning over read_only, normalisation before matching, and
 * behaviour on empty lists and odd patterns.
 */
#include <gtest/gtest.h>

#include "policy/boundary.h"

namespace kestrix::policy {
namespace {

struct Case {
  const char* path;
  bool write;
  Decision decision;
  const char* detail;
};

// The boundary is shared by all rows, and each failure message repeats the path and mode so the
// failing row can be found.
void expect_cases(const MaxBoundary& b, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    DecisionRecord r = b.check_fs(c.path, c.write);
    EXPECT_EQ(r.decision, c.decision) << c.path << (c.write ? " (write)" : " (read)");
    EXPECT_EQ(r.detail, c.detail) << c.path << (c.write ? " (write)" : " (read)");
    EXPECT_EQ(r.action, "filesystem");
    EXPECT_EQ(r.reason, c.decision == Decision::Allow ? "policy_allow" : "policy_deny");
  }
}

constexpr Decision kAllow = Decision::Allow;
constexpr Decision kDeny = Decision::Deny;

// read_write covers the workspace, tmp and one home directory. read_only adds /usr, a docs subtree
// that read_write already covers, and a single file. deny carves out ssh files under any home,
// .env files in the workspace and any id_* name.
MaxBoundary developer_boundary() {
  MaxBoundary b;
  b.filesystem.read_write = {"/workspace/**", "/tmp/*", "/home/dev/"};
  b.filesystem.read_only = {"/usr/**", "/workspace/docs/**", "/etc/hosts"};
  b.filesystem.deny = {"/home/*/.ssh/**", "/workspace/**/.env", "/**/id_*"};
  return b;
}

// A deny match decides even where a grant would cover the path, for writes as well as reads.
TEST(CheckFs, DenyListVetoesBeforeAnyGrant) {
  expect_cases(
      developer_boundary(),
      {
          {"/home/dev/.ssh/id_rsa", false, kDeny,
           "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"},
          {"/home/dev/.ssh/config", true, kDeny,
           "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/config"},
          {"/workspace/app/.env", true, kDeny,
           "denied by deny list (/workspace/**/.env): /workspace/app/.env"},
          {"/workspace/id_x", false, kDeny, "denied by deny list (/**/id_*): /workspace/id_x"},
          // The deny pattern is case-sensitive; the grant then decides.
          {"/Home/dev/.ssh/id_rsa", false, kDeny,
           "denied by deny list (/**/id_*): /Home/dev/.ssh/id_rsa"},
          {"/Home/dev/.ssh/config", false, kDeny, "read not granted: /Home/dev/.ssh/config"},
      });
}

TEST(CheckFs, GrantsByListAndMode) {
  expect_cases(developer_boundary(),
               {
                   {"/workspace/app/main.rs", true, kAllow,
                    "read_write grant (/workspace/**): /workspace/app/main.rs"},
                   {"/workspace/app/main.rs", false, kAllow,
                    "read grant (/workspace/**): /workspace/app/main.rs"},
                   // read_write wins the read even though read_only covers it too.
                   {"/workspace/docs/a.md", false, kAllow,
                    "read grant (/workspace/**): /workspace/docs/a.md"},
                   {"/usr/bin/env", false, kAllow, "read grant (/usr/**): /usr/bin/env"},
                   {"/usr/bin/env", true, kDeny, "write not granted: /usr/bin/env"},
                   {"/etc/hosts", false, kAllow, "read grant (/etc/hosts): /etc/hosts"},
                   {"/etc/passwd", false, kDeny, "read not granted: /etc/passwd"},
                   {"/etc/passwd", true, kDeny, "write not granted: /etc/passwd"},
                   {"/tmp/a/b/c", true, kAllow, "read_write grant (/tmp/*): /tmp/a/b/c"},
                   {"/home/dev/notes.txt", true, kAllow,
                    "read_write grant (/home/dev/): /home/dev/notes.txt"},
                   {"/home/dev", false, kDeny, "read not granted: /home/dev"},
                   {"/workspace", false, kDeny, "read not granted: /workspace"},
               });
}

// Details show the normalised path. Dot segments resolve, and a path cannot rise above the root.
// Relative paths gain a leading slash, repeated and trailing slashes collapse, and backslashes act
// as separators. An empty path becomes "/". Climbing through the workspace into a denied ssh path
// is still denied.
TEST(CheckFs, JudgesTheNormalisedPath) {
  expect_cases(
      developer_boundary(),
      {
          {"/workspace/./app/../main.rs", true, kAllow,
           "read_write grant (/workspace/**): /workspace/main.rs"},
          {"/workspace/../etc/passwd", false, kDeny, "read not granted: /etc/passwd"},
          {"../../etc/passwd", true, kDeny, "write not granted: /etc/passwd"},
          {"src/main.rs", false, kDeny, "read not granted: /src/main.rs"},
          {"workspace//a///b/", true, kAllow, "read_write grant (/workspace/**): /workspace/a/b"},
          {"\\workspace\\win.txt", true, kAllow,
           "read_write grant (/workspace/**): /workspace/win.txt"},
          {"/workspace/x/../../home/dev/.ssh/id_rsa", false, kDeny,
           "denied by deny list (/home/*/.ssh/**): /home/dev/.ssh/id_rsa"},
          {"", false, kDeny, "read not granted: /"},
      });
}

TEST(CheckFs, EdgeListsAndPatterns) {
  // A default boundary has every list empty, so both modes are refused with the mode-specific
  // detail.
  MaxBoundary empty;
  expect_cases(empty, {
                          {"/anything", false, kDeny, "read not granted: /anything"},
                          {"/anything", true, kDeny, "write not granted: /anything"},
                      });

  MaxBoundary b;
  // The unclosed bracket pattern still matches its own literal text. The empty deny pattern
  // matches none of these paths, and the "/" grant covers both "/" and everything below it.
  b.filesystem.deny = {"/data/[abc", ""};
  b.filesystem.read_write = {"/"};
  expect_cases(b, {
                      {"/data/[abc", true, kDeny, "denied by deny list (/data/[abc): /data/[abc"},
                      {"/data/a", true, kAllow, "read_write grant (/): /data/a"},
                      {"/", false, kAllow, "read grant (/): /"},
                  });
}

}  // namespace
}  // namespace kestrix::policy
