#include "hook/denial_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kestrix::hook {
namespace {

TEST(ControlPlaneUrl, NamesAnAddressOnThisMachine) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    const char* base;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1", 8080, ""},
      {"http://localhost:9000/", "127.0.0.1", 9000, ""},
      {"HTTP://127.0.0.1/kestrix/", "127.0.0.1", 80, "/kestrix"},
      {"http://[::1]:8080", "::1", 8080, ""},
  };
  for (const auto& c : cases) {
    auto cp = parse_control_plane(c.url);
    ASSERT_TRUE(cp.has_value()) << c.url << ": " << cp.error();
    EXPECT_EQ(cp->host, c.host);
    EXPECT_EQ(cp->port, c.port);
    EXPECT_EQ(cp->base_path, c.base);
  }
  for (const char* bad : {"https://127.0.0.1", "http://example.com", "http://127.0.0.1:0", "http://127.0.0.1:70000",
                          "http://127.0.0.1/?x", "127.0.0.1:8080", "http://[::1"}) {
    EXPECT_FALSE(parse_control_plane(bad).has_value()) << bad;
  }
}

TEST(DenialBody, HoldsTheThreeMembers) {
  EXPECT_EQ(denial_body("fs.read", "denied \"x\"", "claude"),
            R"({"action":"fs.read","detail":"denied \"x\"","agent_id":"claude"})");
}

// A one-shot HTTP server on a loopback port: reads one request, then sends
// `answer` (or, when empty, keeps the connection silent for a while).
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // The request as received, once the exchange is over.
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    for (;;) {
      size_t head = request_.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t at = request_.find("Content-Length: ");
        size_t body = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
        if (request_.size() >= head + 4 + body) break;
      }
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    if (answer_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    } else {
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
    ::close(c);
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::string answer_;
  std::string request_;
  std::thread thread_;
};

ControlPlane local(uint16_t port) { return *parse_control_plane("http://127.0.0.1:" + std::to_string(port)); }

TEST(PostDenial, SendsOnePostWithTheDenial) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  auto r = post_denial(local(server.port()), "exec", "binary not allowlisted: /usr/bin/curl", "codex",
                       std::chrono::milliseconds(2000));
  EXPECT_TRUE(r.has_value()) << r.error();
  std::string req = server.request();
  EXPECT_TRUE(req.starts_with("POST /v1/denials HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << req;
  EXPECT_TRUE(req.ends_with(R"({"action":"exec","detail":"binary not allowlisted: /usr/bin/curl","agent_id":"codex"})"))
      << req;
}

TEST(PostDenial, ReportsFailuresWithinTheLimit) {
  {
    OneShotServer server("HTTP/1.1 400 Bad Request\r\n\r\n");
    auto r = post_denial(local(server.port()), "a", "d", "x", std::chrono::milliseconds(2000));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "the control plane answered 400");
  }
  {
    OneShotServer server("");  // never answers
    auto start = std::chrono::steady_clock::now();
    auto r = post_denial(local(server.port()), "a", "d", "x", std::chrono::milliseconds(200));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_LT(took, std::chrono::milliseconds(500));
  }
  {
    uint16_t closed_port;
    {
      OneShotServer server("x");
      closed_port = server.port();
    }  // nothing listens there any more
    auto r = post_denial(local(closed_port), "a", "d", "x", std::chrono::milliseconds(500));
    EXPECT_FALSE(r.has_value());
  }
}

}  // namespace
}  // namespace kestrix::hook
