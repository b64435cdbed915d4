#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace kestrix {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrix-fileio-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

TEST_F(FileIoTest, WriteReplacesWholeAndLeavesNoTemporaryFile) {
  fs::path f = dir_ / "a.json";
  ASSERT_TRUE(write_file_atomic(f, "first", 0600));
  ASSERT_TRUE(write_file_atomic(f, "second", 0600));
  EXPECT_EQ(read_file(f).value(), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, ModeRules) {
  fs::path f = dir_ / "k";
  ASSERT_TRUE(write_file_atomic(f, "x", 0600));
  EXPECT_EQ(mode_of(f), 0600u);
  chmod(f.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(f, "y", 0600));
  EXPECT_EQ(mode_of(f), 0640u) << "an existing file keeps its mode";
  ASSERT_TRUE(write_file_atomic(f, "z", 0600, ModeRule::kForce));
  EXPECT_EQ(mode_of(f), 0600u);
}

TEST_F(FileIoTest, MakeDirsCreatesParentsWithMode) {
  fs::path d = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(make_dirs(d, 0700));
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_TRUE(make_dirs(d, 0700)) << "an existing directory is fine";
  ASSERT_TRUE(write_file_atomic(dir_ / "file", "x", 0600));
  EXPECT_FALSE(make_dirs(dir_ / "file" / "sub", 0700));
  EXPECT_TRUE(make_dirs(dir_.string() + "//x/./y/", 0700));
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "y"));
}

TEST_F(FileIoTest, MakeDirsStaysCheapOnAbsurdlyLongPaths) {
  std::string deep = dir_.string();
  for (int i = 0; i < 65'000; ++i) deep += "/a";
  auto r = make_dirs(deep, 0700);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "File name too long");
}

TEST_F(FileIoTest, ReadErrorsCarryTheSystemText) {
  auto missing = read_file(dir_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  auto directory = read_file(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Is a directory");
}

TEST_F(FileIoTest, WriteIntoMissingDirectoryFailsCleanly) {
  EXPECT_FALSE(write_file_atomic(dir_ / "missing" / "f", "x", 0600));
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(is_valid_utf8("plain ſ € 😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

}  // namespace
}  // namespace kestrix
