// Reports a denial to the control plane: one POST of {"action","detail",
// "agent_id"} to /v1/denials over plain HTTP, with one overall time limit. The
// control plane listens on this machine, so only an IP address or "localhost"
// names it (no name lookup, which a static program cannot do reliably).
//
// Nothing here writes to standard output. Thread-safe.
#ifndef KESTRIX_HOOK_DENIAL_REPORT_H_
#define KESTRIX_HOOK_DENIAL_REPORT_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrix::hook {

struct ControlPlane {
  std::string host;       // an IPv4 or IPv6 address
  std::string host_header;  // as written in the URL, for the Host header
  uint16_t port = 80;
  std::string base_path;  // the URL's path without a trailing "/" ("" for none)
};

// Reads "http://HOST[:PORT][/PATH]"; HOST is an IP address, "[IPv6]" or
// "localhost".
std::expected<ControlPlane, std::string> parse_control_plane(std::string_view url);

// The request's JSON body.
std::string denial_body(std::string_view action, std::string_view detail, std::string_view agent_id);

// Sends the report and waits for the answer's status line, all within
// `limit`; the error says what failed (the caller only logs it).
std::expected<void, std::string> post_denial(const ControlPlane& cp, std::string_view action,
                                             std::string_view detail, std::string_view agent_id,
                                             std::chrono::milliseconds limit);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_DENIAL_REPORT_H_
