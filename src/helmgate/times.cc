/*
 * Converts between Time values and RFC 3339 text and reads the system clock. formatTime shifts the
 * instant by its offset, splits it into whole days and seconds of day with a floor division, and
 * turns the days into a civil date. parseTime reads the fixed layout field by field, checks the
 * ranges, then builds the local seconds from the date and subtracts the offset. The result keeps
 * the offset only for writing.
 */
#include "helmgate/times.h"

#include <time.h>

#include <cstdio>

namespace kestrix::helmgate {
namespace {

constexpr std::int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil on the same March-based year; the last line moves January and
// February back into the following calendar year.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds toward negative infinity: floorDiv(-1, 86400) gives -1 where plain division gives 0, so
// one second before the epoch formats as 1969-12-31T23:59:59.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 are leap years, 1900 and 2025 are not; m must be from 1 to
  // 12.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

Time nowUTC() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The system clock is read as UTC, so the offset is 0 and the time prints with Z.
  return Time{ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec), 0};
}

Time addSeconds(Time t, std::int64_t seconds) {
  // Only whole seconds move, so nsec stays in range and the offset is kept.
  t.sec += seconds;
  return t;
}

std::string formatTime(const Time& t) {
  // Adding the offset gives the wall-clock seconds of the zone the time is written in; for example
  // 12:00Z with +02:00 prints 14:00.
  const std::int64_t local = t.sec + t.offset;
  const std::int64_t days = floorDiv(local, kDay);
  // sod is always from 0 to 86399 because days was floored.
  const std::int64_t sod = local - days * kDay;
  std::int64_t y = 0;
  unsigned mo = 0, d = 0;
  civilFromDays(days, y, mo, d);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                        static_cast<long long>(y), mo, d, static_cast<long long>(sod / 3600),
                        static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (t.nsec != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", t.nsec);
    // nsec is not zero, so at least one digit is non-zero and the trimming stops before the dot:
    // 500000000 gives ".5".
    std::string_view f(frac);
    while (f.back() == '0') f.remove_suffix(1);
    out += f;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    // The sign is written separately, so -19800 seconds prints as -05:30.
    int off = t.offset < 0 ? -t.offset : t.offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset < 0 ? '-' : '+', off / 3600,
                  off / 60 % 60);
    out += buf;
  }
  return out;
}

std::expected<Time, Error> parseTime(std::string_view s) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(
        Error("parsing time \"" + std::string(s) + "\" as RFC 3339: " + std::string(why)));
  };
  size_t i = 0;
  // Reads exactly `n` digits.
  auto digits = [&](int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  auto expect = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  int year, month, day, hour, minute, second;
  // The layout is fixed width with exact separators, so "2025-3-01", a space or a lowercase t is
  // refused.
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day) ||
      !expect('T') || !digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') ||
      !digits(2, second)) {
    return fail("expected YYYY-MM-DDTHH:MM:SS");
  }
  if (month < 1 || month > 12) return fail("month out of range");
  // Uses the parsed year, so February 29 passes only in leap years; seconds above 59 are refused,
  // so leap seconds cannot be read.
  if (day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month))) {
    return fail("day out of range");
  }
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");
  std::int32_t nsec = 0;
  // Only the first nine digits count, then the value is scaled to nanoseconds: ".25" reads 25 and
  // is multiplied by ten seven times to give 250000000.
  if (i < s.size() && s[i] == '.') {
    ++i;
    int count = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (count < 9) nsec = nsec * 10 + (s[i] - '0');
      ++count;
      ++i;
    }
    if (count == 0) return fail("expected digits after the decimal point");
    for (; count < 9; ++count) nsec *= 10;
  }
  std::int32_t offset = 0;
  if (expect('Z')) {
    offset = 0;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const bool negative = s[i] == '-';
    ++i;
    int oh, om;
    if (!digits(2, oh) || !expect(':') || !digits(2, om)) return fail("expected a zone offset");
    // An hour above 23 is refused and the colon is required, so "+24:00" and "+0200" fail.
    if (oh > 23 || om > 59) return fail("zone offset out of range");
    offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    return fail("expected \"Z\" or a zone offset");
  }
  // Anything after the zone, such as "Zjunk", fails the whole parse.
  if (i != s.size()) return fail("extra text after the time");
  const std::int64_t local = daysFromCivil(year, static_cast<unsigned>(month),
                                           static_cast<unsigned>(day)) * kDay +
                             hour * 3600 + minute * 60 + second;
  // The fields are local to the written zone, so subtracting the offset gives UTC: 14:00+02:00
  // becomes the seconds of 12:00Z.
  return Time{local - offset, nsec, offset};
}

}  // namespace kestrix::helmgate
