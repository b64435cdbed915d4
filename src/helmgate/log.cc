#include "helmgate/log.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace kestrix::helmgate {

std::string logPrefix() {
  // localtime_r takes a process-wide lock; a line a second per thread is enough.
  thread_local time_t cachedSecond = -1;
  thread_local char cached[80];
  time_t now = ::time(nullptr);
  if (now != cachedSecond) {
    struct tm tm{};
    localtime_r(&now, &tm);
    std::snprintf(cached, sizeof cached, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedSecond = now;
  }
  return cached;
}

void writeLine(int fd, std::string_view line) {
  // One lock per descriptor: a stalled standard output must not hold up the
  // service's own lines on standard error.
  static std::mutex mus[3];
  static std::mutex other;
  std::lock_guard lock(fd >= 0 && fd < 3 ? mus[fd] : other);
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a log that cannot be written must not stop the service
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
}

void logLine(std::string_view message) {
  std::string line = logPrefix();
  line += message;
  line += '\n';
  writeLine(2, line);
}

}  // namespace kestrix::helmgate
