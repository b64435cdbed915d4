// Listener is the control plane's plain-HTTP/1.1 server: it owns the listening
// socket and serves each connection on a thread of its own, passing every
// request, whatever its method token, to the router.
//
// Limits (none of them reaches a handler):
//  - idle keep-alive: a connection with no new request for idleTimeout is
//    closed;
//  - request head: it must arrive whole within headerTimeout, and be at most
//    maxHeader bytes (431 otherwise);
//  - request body: at most maxBody bytes (413 otherwise, also for a declared
//    Content-Length above the cap), read whole before the handler runs;
//    "Expect: 100-continue" is answered.
// Malformed requests get 400 and the connection is closed; HTTP/1.1 requests
// need a Host header. Answers carry Date and Content-Length; answers to HEAD
// carry no body.
#ifndef KESTRIX_HELMGATE_SERVER_H_
#define KESTRIX_HELMGATE_SERVER_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/error.h"
#include "helmgate/router.h"

namespace kestrix::helmgate {

struct ServerLimits {
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(120)};
  std::uint32_t maxHeader = 1 << 20;
  // Large enough for big exports.
  std::uint64_t maxBody = std::uint64_t{64} << 20;
};

class Listener {
 public:
  // Binds and listens on `addr`: "host:port", "[v6]:port" or ":port" (all
  // interfaces, IPv6 and IPv4). A host name is resolved; IPv4 is preferred.
  // Port 0 picks a free port.
  static std::expected<Listener, Error> open(std::string_view addr);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  ~Listener();

  // The address in use: the host as given, the port as bound (":8080",
  // "127.0.0.1:41234").
  const std::string& address() const { return address_; }
  // True when bound to a loopback address (127.0.0.0/8 or ::1).
  bool loopback() const { return loopback_; }

  // Serves until accepting fails, then returns that error. `router` and
  // `limits` must outlive every connection, i.e. the process.
  Error serve(const Router& router, const ServerLimits& limits);

 private:
  Listener(int fd, std::string address, bool loopback)
      : fd_(fd), address_(std::move(address)), loopback_(loopback) {}

  int fd_;
  std::string address_;
  bool loopback_;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SERVER_H_
