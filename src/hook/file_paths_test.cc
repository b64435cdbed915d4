#include "hook/file_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrix::hook {
namespace {

namespace fs = std::filesystem;

TEST(FilePaths, LexicalNormalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},       {"/a/b", "/a/b"},         {"//a//b/", "/a/b"},    {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},  {"/a/../../etc", "/etc"}, {"/a\\b", "/a\\b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lexical_normal(in), out) << in;
  EXPECT_EQ(absolute_from("/w", "src/../x"), "/w/x");
  EXPECT_EQ(absolute_from("/w", "/etc/passwd"), "/etc/passwd");
}

TEST(FilePaths, GlobBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/**/*.ts", "src"}, {"*.md", ""},         {"/home/u/.ssh/*", "/home/u/.ssh"},
      {"/*", "/"},            {"a/b/c.txt", "a/b/c.txt"}, {"../../x/{a,b}", "../../x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(glob_base(in), out) << in;
}

TEST(FilePaths, TildeNeedsAHome) {
  EXPECT_EQ(expand_tilde("~", "/home/u"), "/home/u");
  EXPECT_EQ(expand_tilde("~/.ssh/id_rsa", "/home/u"), "/home/u/.ssh/id_rsa");
  EXPECT_EQ(expand_tilde("~alice/x", "/home/u"), std::nullopt);
  EXPECT_EQ(expand_tilde("~/x", ""), std::nullopt);
  EXPECT_EQ(expand_tilde("/abs", ""), "/abs");
}

class ResolveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrix-paths-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    dir_ = fs::canonical(dir_);  // the checks below follow links in the temp path too
    fs::create_directories(dir_ / "secret" / "deep");
    std::ofstream(dir_ / "secret" / "key") << "k";
    fs::create_symlink(dir_ / "secret" / "key", dir_ / "work" / "innocent.txt");
    fs::create_symlink(dir_ / "secret" / "deep", dir_ / "work" / "link");
    fs::create_symlink("../secret/not-yet", dir_ / "work" / "dangling");
    fs::create_symlink("loop", dir_ / "work" / "loop");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ResolveTargetTest, AddsWhereSymbolicLinksLead) {
  std::string work = (dir_ / "work").string();
  auto r = resolve_target("innocent.txt", work, "/home/u");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{work + "/innocent.txt", (dir_ / "secret" / "key").string()}));

  // ".." after a link climbs out of the link's target, as the kernel does.
  r = resolve_target(work + "/link/../key", "", "");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{work + "/key", (dir_ / "secret" / "key").string()}));

  // A file that does not exist yet below a link still resolves through it.
  r = resolve_target("link/new.txt", work, "");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{work + "/link/new.txt", (dir_ / "secret" / "deep" / "new.txt").string()}));
}

TEST_F(ResolveTargetTest, FollowsDanglingAndRelativeLinks) {
  // Writing through a dangling link creates its target.
  std::string work = (dir_ / "work").string();
  auto r = resolve_target("dangling", work, "");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{work + "/dangling", (dir_ / "secret" / "not-yet").string()}));
  // A loop of links is checked as written.
  r = resolve_target("loop", work, "");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{work + "/loop"}));
}

TEST_F(ResolveTargetTest, TildeAndRelativePaths) {
  auto r = resolve_target("~/.ssh/id_rsa", "/nonexistent/w", "/nonexistent/home");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{"/nonexistent/home/.ssh/id_rsa", "/nonexistent/w/~/.ssh/id_rsa"}));
  EXPECT_FALSE(resolve_target("~/.ssh/id_rsa", "/w", "").has_value());
  EXPECT_FALSE(resolve_target("src/x", "", "/h").has_value());
  EXPECT_FALSE(resolve_target("src/x", "relative/cwd", "/h").has_value());
  EXPECT_FALSE(resolve_target("", "/w", "/h").has_value());
  r = resolve_target("/nonexistent/a/../b", "", "");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<std::string>{"/nonexistent/b"}));
}

}  // namespace
}  // namespace kestrix::hook
