#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kestrix {
namespace {

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(Error::from_errno(errno));
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(Error::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(Error::from_errno(EISDIR));
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::expected<void, Error> make_dirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  // One prefix grows part by part, so a path of any length costs one pass.
  std::string prefix;
  const std::string& text = dir.native();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t slash = text.find('/', pos);
    if (slash == std::string::npos) slash = text.size();
    prefix.assign(text, 0, slash);
    pos = slash + 1;
    if (prefix.empty() || prefix.back() == '/') continue;  // the root, or "//"
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    const int err = errno;
    struct stat st{};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return std::unexpected(Error::from_errno(ENOTDIR));
    }
    return std::unexpected(Error::from_errno(err));
  }
  return {};
}

std::expected<void, Error> write_file_atomic(const std::filesystem::path& path,
                                             std::string_view bytes, mode_t mode,
                                             ModeRule rule) {
  struct stat st{};
  if (rule == ModeRule::kKeepExisting && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  }
  std::filesystem::path dir = path.parent_path();
  std::string tmpl = (dir.empty() ? std::filesystem::path(".") : dir) /
                     ("." + path.filename().string() + ".tmp-XXXXXX");
  Fd f{::mkostemp(tmpl.data(), O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(Error::from_errno(errno));
  auto fail = [&](int err) -> std::expected<void, Error> {
    ::unlink(tmpl.c_str());
    return std::unexpected(Error::from_errno(err));
  };
  // mkostemp creates 0600; set the final mode before any byte is written.
  if (::fchmod(f.fd, mode) != 0) return fail(errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(f.fd) != 0) return fail(errno);
  if (::close(f.fd) != 0) {
    f.fd = -1;
    return fail(errno);
  }
  f.fd = -1;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

bool is_valid_utf8(std::string_view bytes) {
  return u8_check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == nullptr;
}

}  // namespace kestrix
