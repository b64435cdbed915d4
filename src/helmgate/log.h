// The control plane's log lines: each begins with the local date and time
// ("2025/03/01 14:05:09 "). logLine writes the service's own lines to standard
// error; logRequestLine is for the request log on standard output. Each line
// goes out in one write, so lines from concurrent requests never interleave.
#ifndef KESTRIX_HELMGATE_LOG_H_
#define KESTRIX_HELMGATE_LOG_H_

#include <string>
#include <string_view>

namespace kestrix::helmgate {

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string logPrefix();

// Writes prefix, `message` and a line feed to standard error.
void logLine(std::string_view message);

// Writes `line` (which ends in a line feed) to the descriptor as one write.
void writeLine(int fd, std::string_view line);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_LOG_H_
