// Test helpers for the setup service: a temporary directory that is removed
// afterwards, and environment variables set for one scope. Tests only.
#ifndef KESTRIX_HELMGATE_SETUP_TEST_ENV_H_
#define KESTRIX_HELMGATE_SETUP_TEST_ENV_H_

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/file_io.h"

namespace kestrix::helmgate {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/helmgate-setup-XXXXXX";
    path_ = ::mkdtemp(tmpl) != nullptr ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one variable and restores it on leaving.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A setup directory `subdir` inside a temporary folder, named by
// KESTRIX_SETUP_DIR for the test's duration, and the file `name` in it.
class SetupFileTest : public ::testing::Test {
 protected:
  SetupFileTest(const std::string& subdir, const std::string& name)
      : dir(tmp.path() / subdir), file(dir / name), env("KESTRIX_SETUP_DIR", dir.string()) {}

  void write(const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string read() { return read_file(file).value_or("<unreadable>"); }

  TempDir tmp;
  std::filesystem::path dir;
  std::filesystem::path file;
  ScopedEnv env;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_TEST_ENV_H_
