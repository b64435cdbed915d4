// Test helpers for the setup service: a temporary directory that is removed
// afterwards, and environment variables set for one scope. Tests only.
#ifndef KESTRIX_HELMGATE_SETUP_TEST_ENV_H_
#define KESTRIX_HELMGATE_SETUP_TEST_ENV_H_

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_TEST_ENV_H_
