/*
 * Formats a seconds-plus-nanoseconds instant as RFC 3339 UTC text and reads the real-time clock
 * for the current instant.
 */
#include "supervisor/timestamp.h"

#include <time.h>

#include <cstdio>

namespace kestrix::supervisor {

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments below.
  gmtime_r(&t, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    // Divisibility picks the width: 120000000 ns gives .120, while 123456000 ns divides only by
    // 1000 and gives .123456.
    if (nanos % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_utc_now() {
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return rfc3339_utc(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

}  // namespace kestrix::supervisor
