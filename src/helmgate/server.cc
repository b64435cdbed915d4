/*
 * Implements a blocking HTTP/1.1 server with one detached thread per connection. Listener::open
 * parses the address, binds a single socket and reports the port actually bound; serve accepts
 * connections and hands each one to serveConnection, which loops reading a request with Beast,
 * passing it to the router and writing the answer. Conn adapts the non-blocking socket to Beast's
 * synchronous stream interface, enforcing a read deadline by polling, while writes wait without
 * limit. The deadline is reset per phase: idle timeout before the first byte, header timeout while
 * the head is parsed, and none for the body and handler. Errors in the head lead to 400, 413 or
 * 431 and a lingering close; a client that stalls or disconnects gets no answer.
 */
#include "helmgate/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstring>
#include <thread>

#include "helmgate/answers.h"
#include "helmgate/log.h"

namespace kestrix::helmgate {
namespace {

namespace http = boost::beast::http;
namespace net = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// How long a closing connection still swallows what the client sends, so the
// last answer is not lost to a reset.
constexpr auto kLinger = std::chrono::milliseconds(500);

// Assigning the result to a std::string only compiles with the GNU strerror_r, which returns a
// char pointer (possibly not into buf); the text is copied before buf goes out of scope.
std::string errnoText(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

// The connection socket as a Beast stream: non-blocking underneath, reads
// bounded by an optional deadline, writes without one.
class Conn {
 public:
  // Conn does not own the descriptor: the connection thread started by serve closes it after
  // serveConnection returns or throws.
  explicit Conn(int fd) : fd_(fd) {}

  void setDeadline(Clock::time_point d) { deadline_ = d; }
  // The maximum time point means no deadline, and wait then polls with an infinite timeout.
  void clearDeadline() { deadline_ = Clock::time_point::max(); }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, error_code& ec) {
    // At most 16 non-empty buffers are gathered per call; any further ones are left for the
    // caller's next call, which is allowed since read_some may return fewer bytes than the buffers
    // hold.
    iovec iov[16];
    int n = 0;
    for (auto it = net::buffer_sequence_begin(buffers);
         it != net::buffer_sequence_end(buffers) && n < 16; ++it) {
      net::mutable_buffer b = *it;
      if (b.size() > 0) iov[n++] = {b.data(), b.size()};
    }
    ec = {};
    // With no usable buffer space, 0 is returned with no error, as a stream must for an empty
    // read.
    if (n == 0) return 0;
    for (;;) {
      // The socket is non-blocking: available data returns at once, 0 means the peer closed its
      // side, and EAGAIN leads to a deadline-bounded wait for readability before retrying.
      ssize_t got = ::readv(fd_, iov, n);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got == 0) {
        ec = net::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      // On timeout wait sets ec to Beast's timeout error, which serveConnection treats as a reason
      // to close silently.
      if (!wait(POLLIN, ec)) return 0;
    }
  }

  // Throwing overload required by Beast's synchronous stream concept; it wraps the error_code
  // form.
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, error_code& ec) {
    iovec iov[16];
    int n = 0;
    for (auto it = net::buffer_sequence_begin(buffers);
         it != net::buffer_sequence_end(buffers) && n < 16; ++it) {
      net::const_buffer b = *it;
      // The const_cast only satisfies iovec's non-const base pointer; sendmsg reads from these
      // buffers.
      if (b.size() > 0) iov[n++] = {const_cast<void*>(b.data()), b.size()};
    }
    ec = {};
    if (n == 0) return 0;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(n);
    for (;;) {
      // sendmsg with MSG_NOSIGNAL is used instead of writev so that writing to a closed peer
      // reports EPIPE as an error instead of raising SIGPIPE.
      ssize_t put = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
      // A partial send returns its count; Beast's write loop calls again with the remaining bytes.
      if (put >= 0) return static_cast<std::size_t>(put);
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      // Blocks with no timeout until the send buffer has room; a poll interrupted by a signal
      // simply retries the send.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  // Waits for `events` until the deadline; false (with ec set) on timeout.
  bool wait(short events, error_code& ec) {
    for (;;) {
      int timeout = -1;
      if (deadline_ != Clock::time_point::max()) {
        // Rounding up means a fraction of a millisecond still polls for 1 ms instead of 0; for
        // example 0.3 ms left gives a 1 ms timeout, and only a non-positive remainder reports the
        // timeout.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) {
          ec = boost::beast::error::timeout;
          return false;
        }
        // Clamped to 2^30 ms to fit poll's int argument; the loop recomputes the remainder after
        // every wakeup, including EINTR.
        timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, timeout);
      // Any returned event, including POLLHUP or POLLERR, counts as ready; the following readv or
      // sendmsg reports the actual condition.
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) {
        ec = error_code(errno, boost::system::system_category());
        return false;
      }
    }
  }

  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

// "Mon, 02 Jan 2006 15:04:05 GMT", formatted once a second per thread.
const char* httpDate() {
  // Thread-local storage lets every connection thread format without a lock; the text is rebuilt
  // only when the second changes, and the returned pointer stays valid until this thread's next
  // call.
  thread_local time_t cachedSecond = -1;
  thread_local char cached[40];
  time_t now = ::time(nullptr);
  if (now != cachedSecond) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm{};
    // gmtime_r gives UTC fields: tm_year counts from 1900 and tm_mon (0 to 11) and tm_wday (0 to
    // 6, Sunday first) index the name tables.
    gmtime_r(&now, &tm);
    std::snprintf(cached, sizeof cached, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    cachedSecond = now;
  }
  return cached;
}

std::string sockaddrText(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = "";
  unsigned port = 0;
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto& a6 = reinterpret_cast<const sockaddr_in6&>(ss);
  port = ntohs(a6.sin6_port);
  if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
    // The last four bytes of a mapped address hold the IPv4 address.
    inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], host, sizeof host);
    return std::string(host) + ":" + std::to_string(port);
  }
  inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool isLoopback(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(ss).sin_addr.s_addr) >> 24) == 127;
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

// Sends the whole answer (its head only for HEAD); false when the client is gone.
bool send(Conn& conn, Response::Message& msg, bool headOnly) {
  error_code ec;
  // Date is set on every answer just before sending, replacing any value a handler put there.
  msg.set(http::field::date, httpDate());
  // Content-Length is computed from the body here, so a HEAD answer still advertises the length of
  // the body it leaves out.
  msg.prepare_payload();
  if (headOnly) {
    http::response_serializer<http::string_body> sr(msg);
    http::write_header(conn, sr, ec);
  } else {
    http::write(conn, msg, ec);
  }
  return !ec;
}

// Half-closes, then reads and drops what the client still sends for a moment,
// so that the answer is read before the connection is torn down.
void lingerClose(int fd, Conn& conn) {
  ::shutdown(fd, SHUT_WR);
  // After the half-close, reading continues until the client closes, an error occurs or kLinger
  // elapses, so unread client data does not turn the close into a reset that discards the answer.
  conn.setDeadline(Clock::now() + kLinger);
  char sink[16384];
  error_code ec;
  while (!ec) conn.read_some(net::buffer(sink), ec);
}

// Error answers always close the connection; the version echoes 1.0 only for 1.0 requests, and
// anything else, including 0 from a head that never parsed, becomes 1.1.
void replyAndClose(int fd, Conn& conn, unsigned version, unsigned status, std::string_view text) {
  Response res;
  writeError(res, status, text);
  auto& msg = res.message();
  msg.version(version == 10 ? 10 : 11);
  msg.keep_alive(false);
  // Lingering is pointless when the answer could not be sent, so a failed send returns straight
  // away.
  if (send(conn, msg, false)) lingerClose(fd, conn);
}

void serveConnection(int fd, const std::string& remote, const Router& router,
                     const ServerLimits& limits) {
  Conn conn(fd);
  boost::beast::flat_buffer buffer;
  for (;;) {
    error_code ec;
    // The idle timeout only applies when nothing is buffered; bytes left over from a pipelined
    // request go straight to parsing under the header timeout.
    if (buffer.size() == 0) {
      // Idle between requests: wait for the first byte of the next one.
      conn.setDeadline(Clock::now() + limits.idleTimeout);
      std::size_t n = conn.read_some(buffer.prepare(4096), ec);
      if (ec) return;
      buffer.commit(n);
    }
    // A fresh parser per request with its own size limits, while the buffer persists across loop
    // iterations to keep pipelined bytes.
    http::request_parser<http::string_body> parser;
    parser.header_limit(limits.maxHeader);
    parser.body_limit(limits.maxBody);
    // The header deadline starts after the first byte has arrived, so a slow idle client is
    // governed by idleTimeout and a slow head by headerTimeout.
    conn.setDeadline(Clock::now() + limits.headerTimeout);
    http::read_header(conn, buffer, parser, ec);
    // Read even when parsing failed; it may then be 0, which replyAndClose maps to 1.1.
    const unsigned version = parser.get().version();
    if (ec == http::error::header_limit) {
      return replyAndClose(fd, conn, version, 431, "431 Request Header Fields Too Large");
    }
    // Reported while reading the head when a declared Content-Length already exceeds maxBody,
    // before any body byte is read.
    if (ec == http::error::body_limit) {
      return replyAndClose(fd, conn, version, 413, "413 Request Entity Too Large");
    }
    if (ec) {
      // A client that stalls, leaves or breaks the connection gets no answer;
      // a malformed request gets 400.
      if (ec == boost::beast::error::timeout || ec == http::error::end_of_stream ||
          ec == http::error::partial_message || ec == net::error::eof ||
          ec.category() == boost::system::system_category()) {
        return;
      }
      return replyAndClose(fd, conn, version, 400, "400 Bad Request");
    }
    // Only HTTP/1.1 requires Host; an HTTP/1.0 request without one is served.
    if (version == 11 && parser.get().find(http::field::host) == parser.get().end()) {
      return replyAndClose(fd, conn, version, 400, "400 Bad Request: missing required Host header");
    }
    // The body read and the handler run without a read deadline.
    conn.clearDeadline();

    if (!parser.is_done()) {
      if (version == 11 &&
          boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        // Written raw, outside Beast's serializer, because it is an interim status line sent
        // before the body is read and the real answer follows later.
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        conn.write_some(net::buffer(kContinue.data(), kContinue.size()), ec);
        if (ec) return;
      }
      // Completes the body under maxBody; any other error drops the connection without an answer.
      http::read(conn, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        return replyAndClose(fd, conn, version, 413, "413 Request Entity Too Large");
      }
      if (ec) return;
    }

    // release moves the parsed message into the request; the parser is discarded and a new one
    // made on the next iteration.
    Request req(parser.release(), remote, fd);
    Response res;
    router.serve(req, res);

    // Kept alive only when the client allows it (HTTP/1.1 by default, HTTP/1.0 with a keep-alive
    // header) and the handler did not mark the answer as closing.
    const bool keepAlive = req.message().keep_alive() && !res.closing();
    auto& msg = res.message();
    msg.version(version);
    msg.keep_alive(keepAlive);
    // A failed send means the client is gone, so the thread ends without lingering.
    if (!send(conn, msg, req.method() == "HEAD")) return;
    // On keep-alive the loop continues with any bytes already buffered for the next request.
    if (!keepAlive) return lingerClose(fd, conn);
  }
}

struct ParsedAddr {
  std::string host;     // without brackets
  std::string display;  // host part as written, brackets kept
  std::string port;
};

// "[::1]:8080" gives host "::1", display "[::1]", port "8080"; ":8080" gives an empty host and
// display; "a:b:80" is rejected for too many colons.
std::expected<ParsedAddr, std::string> splitAddr(std::string_view addr) {
  ParsedAddr p;
  std::string_view rest;
  if (addr.starts_with('[')) {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing ']' in address");
    p.host = addr.substr(1, close - 1);
    p.display = addr.substr(0, close + 1);
    rest = addr.substr(close + 1);
    if (!rest.starts_with(':')) return std::unexpected("missing port in address");
    rest.remove_prefix(1);
  } else {
    size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected("missing port in address");
    if (addr.substr(0, colon).find(':') != std::string_view::npos) {
      return std::unexpected("too many colons in address");
    }
    p.host = addr.substr(0, colon);
    p.display = p.host;
    rest = addr.substr(colon + 1);
  }
  if (rest.empty() || rest.size() > 5 ||
      rest.find_first_not_of("0123456789") != std::string_view::npos || std::stoi(std::string(rest)) > 65535) {
    return std::unexpected("invalid port \"" + std::string(rest) + "\"");
  }
  p.port = rest;
  return p;
}

}  // namespace

std::expected<Listener, Error> Listener::open(std::string_view addr) {
  const std::string prefix = "listen tcp " + std::string(addr) + ": ";
  auto parsed = splitAddr(addr);
  if (!parsed) return std::unexpected(Error(prefix + parsed.error()));

  // Candidate addresses: all interfaces (IPv6 accepting IPv4 too, else IPv4),
  // or what the host resolves to with IPv4 first.
  std::vector<sockaddr_storage> candidates;
  // An empty host yields both wildcards, IPv6 first, so the IPv4 wildcard is tried only if the
  // IPv6 one fails.
  if (parsed->host.empty()) {
    sockaddr_storage any6{};
    auto& a6 = reinterpret_cast<sockaddr_in6&>(any6);
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    candidates.push_back(any6);
    sockaddr_storage any4{};
    reinterpret_cast<sockaddr_in&>(any4).sin_family = AF_INET;
    reinterpret_cast<sockaddr_in&>(any4).sin_addr.s_addr = htonl(INADDR_ANY);
    candidates.push_back(any4);
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(parsed->host.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
      return std::unexpected(Error(prefix + "lookup " + parsed->host + ": " + gai_strerror(rc)));
    }
    // IPv4 results are collected before IPv6 ones, which gives the IPv4 preference.
    for (int family : {AF_INET, AF_INET6}) {
      for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != family) continue;
        sockaddr_storage ss{};
        std::memcpy(&ss, ai->ai_addr, ai->ai_addrlen);
        candidates.push_back(ss);
      }
    }
    ::freeaddrinfo(res);
    if (candidates.empty()) return std::unexpected(Error(prefix + "no address for " + parsed->host));
    // Only the first resolved address is kept, so a host name gets a single bind attempt.
    candidates.resize(1);
  }
  // The port text was already checked to be decimal digits no greater than 65535.
  const auto port = static_cast<std::uint16_t>(std::stoi(parsed->port));

  std::string lastError = "no address";
  for (auto& ss : candidates) {
    socklen_t len = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (ss.ss_family == AF_INET) {
      reinterpret_cast<sockaddr_in&>(ss).sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6&>(ss).sin6_port = htons(port);
    }
    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = "socket: " + errnoText(errno);
      continue;
    }
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Turning IPV6_V6ONLY off lets the IPv6 wildcard also accept IPv4 connections as mapped
    // addresses; when it binds, the function returns and the IPv4 candidate is never used.
    if (ss.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
      lastError = "bind: " + errnoText(errno);
      ::close(fd);
      // Only "all interfaces" has a second candidate worth trying, and only
      // when IPv6 itself is unavailable.
      continue;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      lastError = "listen: " + errnoText(errno);
      ::close(fd);
      continue;
    }
    // getsockname reports the port the kernel chose when port 0 was requested.
    sockaddr_storage bound{};
    socklen_t blen = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
    const unsigned boundPort = bound.ss_family == AF_INET
                                   ? ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    // The address keeps the host as written and the bound port; ":0" may become ":41234". Loopback
    // is judged from the bound address, not the text.
    return Listener(fd, parsed->display + ":" + std::to_string(boundPort), isLoopback(bound));
  }
  return std::unexpected(Error(prefix + lastError));
}

Listener::Listener(Listener&& other) noexcept
    : fd_(other.fd_), address_(std::move(other.address_)), loopback_(other.loopback_) {
  // A moved-from listener holds -1, so its destructor closes nothing.
  other.fd_ = -1;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Error Listener::serve(const Router& router, const ServerLimits& limits) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // accept4 makes the socket non-blocking atomically, which Conn's readv and sendmsg loops
    // depend on.
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int err = errno;
      // These failures concern one connection attempt only, so accepting continues at once.
      if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors or memory: wait for connections to end.
        logLine("accept: " + errnoText(err) + "; retrying in 100ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return Error("accept: " + errnoText(err));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    try {
      // The peer text is built before the thread starts; router and limits are captured by
      // reference, hence the header's lifetime requirement.
      std::thread([fd, remote = sockaddrText(peer), &router, &limits] {
        try {
          serveConnection(fd, remote, router, limits);
        } catch (const std::exception& e) {
          logLine("connection from " + remote + ": " + e.what());
        }
        ::close(fd);
      }).detach();
    } catch (const std::system_error& e) {
      logLine(std::string("cannot start a connection thread: ") + e.what());
      ::close(fd);
    }
  }
}

}  // namespace kestrix::helmgate
