// Time is the control plane's instant: nanosecond resolution plus the zone
// offset it is written with. The service's own times are in UTC; a time a
// caller sends keeps its offset and is written back with it.
//
// The text form is RFC 3339 with the fraction of the second written to at most
// nine digits, trailing zeros dropped ("2025-03-01T14:05:09.5Z"), and "Z" for a
// zero offset. Values; safe from any thread.
#ifndef KESTRIX_HELMGATE_TIMES_H_
#define KESTRIX_HELMGATE_TIMES_H_

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kestrix::helmgate {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z; the default is the zero time,
  // 0001-01-01T00:00:00Z.
  std::int64_t sec = -62135596800;
  std::int32_t nsec = 0;    // 0 to 999999999
  std::int32_t offset = 0;  // seconds east of UTC, used only for writing

  // True for the instant 0001-01-01T00:00:00Z, whatever the offset.
  bool isZero() const { return sec == Time{}.sec && nsec == 0; }
  // Instants compare; the offset does not take part.
  friend bool operator==(const Time& a, const Time& b) { return a.sec == b.sec && a.nsec == b.nsec; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec <=> b.sec; c != 0) return c;
    return a.nsec <=> b.nsec;
  }
};

// The current time of the system clock, in UTC.
Time nowUTC();

// The same offset, `seconds` later.
Time addSeconds(Time t, std::int64_t seconds);

// RFC 3339 as described above.
std::string formatTime(const Time& t);

// Reads an RFC 3339 time: "YYYY-MM-DDTHH:MM:SS", an optional fraction of any
// length (digits after the ninth are ignored), then "Z" or "+HH:MM"/"-HH:MM".
// The date and clock fields must be in range.
std::expected<Time, Error> parseTime(std::string_view text);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_TIMES_H_
