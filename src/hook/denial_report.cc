/*
 * Parses the control-plane URL into an address, port and base path, then reports one denial to it
 * over a raw non-blocking TCP socket. post_denial fixes one deadline up front, and every wait for
 * connect, send and the answer goes through wait_for against that same deadline, so the total time
 * stays within the limit. It sends a single HTTP/1.1 POST with Connection: close, reads only until
 * the first line of the answer, and counts only status 200 as success. Every failure is returned
 * as text, and the socket is closed on every return path.
 */
#include "hook/denial_report.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace kestrix::hook {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the descriptor so that each early return in post_denial closes it.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

std::expected<ControlPlane, std::string> parse_control_plane(std::string_view url) {
  std::string lower;
  for (size_t i = 0; i < url.size() && i < 7; ++i) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  if (lower != "http://") return std::unexpected("the control-plane URL must start with http://");
  std::string_view rest = url.substr(7);
  if (rest.find_first_of("?# \t\r\n") != std::string_view::npos) {
    return std::unexpected("the control-plane URL must not hold a query, a fragment or white space");
  }
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);

  ControlPlane cp;
  // The authority is kept as written, brackets and port included, for the Host header.
  cp.host_header = std::string(authority);
  std::string_view host = authority;
  std::string_view port;
  // For a bracketed address the host is the text between the brackets, and after "]" only ":port"
  // may follow.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("the control-plane URL's IPv6 address has no ]");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected("the control-plane URL has text after its address");
      port = after.substr(1);
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &a6) != 1) {
      return std::unexpected("the control-plane URL's IPv6 address is malformed");
    }
  } else {
    // Splits at the first colon, so an IPv6 address without brackets such as "::1" leaves an empty
    // host and fails.
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    // Only the literal name localhost is mapped, to the IPv4 loopback address; nothing is looked
    // up.
    if (host == "localhost") host = "127.0.0.1";
    in_addr a4{};
    if (::inet_pton(AF_INET, std::string(host).c_str(), &a4) != 1) {
      return std::unexpected("the control-plane URL must name an IP address or localhost");
    }
  }
  cp.host = std::string(host);
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(port)) > 65535 || std::stoul(std::string(port)) == 0) {
      return std::unexpected("the control-plane URL's port is not a number from 1 to 65535");
    }
    cp.port = static_cast<uint16_t>(std::stoul(std::string(port)));
  }
  cp.base_path = std::string(path);
  return cp;
}

// Keys come out in the order action, detail, agent_id, with no spaces.
std::string denial_body(std::string_view action, std::string_view detail, std::string_view agent_id) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["action"] = std::string(action);
  body["detail"] = std::string(detail);
  body["agent_id"] = std::string(agent_id);
  return write_json(body, 0, JsonEscapes::kStandard);
}

std::expected<void, std::string> post_denial(const ControlPlane& cp, std::string_view action,
                                             std::string_view detail, std::string_view agent_id,
                                             std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  int family = AF_INET;
  // A colon can only be in an IPv6 host, because parse_control_plane refuses IPv4 text with one;
  // cp must come from that parser, since the inet_pton results here are not checked.
  if (cp.host.find(':') != std::string::npos) {
    family = AF_INET6;
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(cp.port);
    ::inet_pton(AF_INET6, cp.host.c_str(), &a6->sin6_addr);
    addr_len = sizeof(sockaddr_in6);
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(cp.port);
    ::inet_pton(AF_INET, cp.host.c_str(), &a4->sin_addr);
    addr_len = sizeof(sockaddr_in);
  }
  // Non-blocking, so connect and send return at once and can be bounded by the deadline through
  // poll.
  Socket s{::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  // An immediate result is possible; otherwise wait until the socket is writable and take the real
  // outcome of the connect from SO_ERROR.
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(std::string("connect: ") + std::strerror(errno));
    if (!wait_for(s.fd, POLLOUT, deadline)) return std::unexpected("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(std::string("connect: ") + std::strerror(err));
  }

  std::string body = denial_body(action, detail, agent_id);
  // Content-Length is the byte size of the body; Connection: close asks the server to end the
  // exchange after one answer.
  std::string req = "POST " + cp.base_path + "/v1/denials HTTP/1.1\r\nHost: " + cp.host_header +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would kill
    // the process.
    ssize_t n = ::send(s.fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!wait_for(s.fd, POLLOUT, deadline)) return std::unexpected("send: timed out");
      continue;
    }
    return std::unexpected(std::string("send: ") + std::strerror(errno));
  }

  std::string answer;
  // Only the status line matters, so reading stops at the first CRLF; a closed connection stops it
  // too, and the checks below handle the partial text.
  while (answer.find("\r\n") == std::string::npos) {
    if (!wait_for(s.fd, POLLIN, deadline)) return std::unexpected("no answer in time");
    char buf[512];
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  // "HTTP/1.1 200 OK"
  size_t sp = answer.find(' ');
  if (!answer.starts_with("HTTP/") || sp == std::string::npos) {
    return std::unexpected("the control plane's answer is not HTTP");
  }
  // The three characters after the first space: "HTTP/1.1 201 Created" gives "201", which counts
  // as a failure.
  std::string status = answer.substr(sp + 1, 3);
  if (status != "200") return std::unexpected("the control plane answered " + status);
  return {};
}

}  // namespace kestrix::hook
