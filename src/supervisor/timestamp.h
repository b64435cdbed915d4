// RFC 3339 time stamps as the supervisor writes them: UTC with the offset
// "+00:00" (never "Z"), and a fraction of the second only when it is not zero:
// 3 digits for whole milliseconds, 6 for whole microseconds, else 9.
#ifndef KESTRIX_SUPERVISOR_TIMESTAMP_H_
#define KESTRIX_SUPERVISOR_TIMESTAMP_H_

#include <cstdint>
#include <string>

namespace kestrix::supervisor {

// The instant `seconds` + `nanos` after the Unix epoch (nanos < 1e9).
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos);

// The current time.
std::string rfc3339_utc_now();

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_TIMESTAMP_H_
