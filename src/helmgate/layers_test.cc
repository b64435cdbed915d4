/*
 * Drives each layer directly on hand-built requests. originGuard runs over a table of methods and
 * headers, recoverer over three kinds of thrown value, and requestLog writes into a pipe. The
 * elapsed-time and loopback helpers are checked on fixed values. The usual inner handler is ok,
 * which leaves the default status and a two-byte body.
 */
#include "helmgate/layers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "helmgate/answers.h"
#include "helmgate/fault.h"

namespace kestrix::helmgate {
namespace {

Request makeRequest(std::string_view method, std::string_view target,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request::Message msg;
  msg.method_string(method);
  msg.target(target);
  msg.version(11);
  for (const auto& [k, v] : headers) msg.insert(k, v);
  return Request(std::move(msg), "127.0.0.1:5000");
}

Handler ok = [](Request&, Response& res) { res.body() = "ok"; };

TEST(OriginGuard, RefusesCrossSiteWritesAndForeignHosts) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    bool loopback;
    std::string method;
    H headers;
    unsigned status;
  } cases[] = {
      {true, "POST", {{"Host", "127.0.0.1:8080"}}, 200},  // curl, agents
      {true, "POST", {}, 200},                            // HTTP/1.0 without Host
      {true, "GET", {{"Host", "localhost:8080"}}, 200},
      {true, "GET", {{"Host", "LOCALHOST"}}, 200},
      {true, "GET", {{"Host", "127.1.2.3:8080"}}, 200},
      {true, "GET", {{"Host", "[::1]:8080"}}, 200},
      {true, "GET", {{"Host", "evil.example:8080"}}, 403},  // DNS rebinding
      {true, "GET", {{"Host", "128.0.0.1:8080"}}, 403},
      {true, "GET", {{"Host", "127.0.0.1.evil.example"}}, 403},
      {true, "GET", {{"Host", "localhost.evil.example"}}, 403},
      {false, "GET", {{"Host", "evil.example:8080"}}, 200},  // listening everywhere
      {true, "POST", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {true, "POST", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "none"}}, 200},
      {true, "POST", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {true, "POST", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {true, "GET", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "cross-site"}}, 200},
      {true, "OPTIONS", {{"Host", "localhost:8080"}, {"Origin", "http://evil.example"}}, 200},
      {true, "POST", {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}}, 200},
      {true, "POST", {{"Host", "localhost"}, {"Origin", "http://localhost"}}, 200},
      {true, "POST", {{"Host", "localhost:80"}, {"Origin", "http://LocalHost"}}, 200},
      {true, "POST", {{"Host", "localhost:8080"}, {"Origin", "http://localhost:9090"}}, 403},
      {true, "POST", {{"Host", "localhost:8080"}, {"Origin", "http://evil.example"}}, 403},
      {true, "POST", {{"Host", "localhost:443"}, {"Origin", "https://localhost"}}, 200},
      {true, "PUT", {{"Host", "localhost:8080"}, {"Origin", "null"}}, 403},
      {true, "DELETE", {{"Host", "localhost:8080"}, {"Origin", "http://127.0.0.1:8080"}}, 403},
      {false, "POST", {{"Host", "10.0.0.5:8080"}, {"Origin", "http://10.0.0.5:8080"}}, 200},
  };
  Handler guarded = originGuard(true)(ok);
  Handler open = originGuard(false)(ok);
  for (const auto& c : cases) {
    Request req = makeRequest(c.method, "/x", c.headers);
    Response res;
    (c.loopback ? guarded : open)(req, res);
    std::string what = c.method;
    for (const auto& [k, v] : c.headers) what += " " + k + "=" + v;
    EXPECT_EQ(res.status(), c.status) << what;
    // Refusals come from writeError, which is expected to mark them as plain text.
    if (c.status == 403) {
      EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(Recoverer, AnswersAnEmpty500AndKeepsNoTraceInTheAnswer) {
  // Kind 0 throws a Fault, 1 a standard exception and 2 a plain int, one for each catch clause.
  // Each handler first writes a header and a body that must not survive.
  for (int kind = 0; kind < 3; ++kind) {
    Handler failing = [kind](Request&, Response& res) {
      res.setHeader("X-Partial", "yes");
      res.body() = "half written";
      if (kind == 0) throw Fault("secret detail");
      if (kind == 1) throw std::runtime_error("secret detail");
      throw 42;
    };
    Request req = makeRequest("POST", "/v1/export/sign");
    Response res;
    recoverer()(failing)(req, res);
    EXPECT_EQ(res.status(), 500u);
    EXPECT_EQ(res.body(), "");
    EXPECT_EQ(res.header("X-Partial"), "");
  }
}

TEST(RequestLog, WritesOneLinePerRequest) {
  int p[2];
  // Both handlers write into the same pipe before anything is read, and one read of up to 1024
  // bytes is expected to hold both lines.
  ASSERT_EQ(::pipe(p), 0);
  Handler h = requestLog(p[1], false)([](Request&, Response& res) { writeError(res, 404, "gone"); });
  Request req = makeRequest("GET", "/a?b=c", {{"Host", "localhost:8080"}});
  Response res;
  h(req, res);
  Handler colored = requestLog(p[1], true)(ok);
  Response res2;
  colored(req, res2);
  ::close(p[1]);
  char buf[1024];
  ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  std::string text(buf, static_cast<size_t>(n));
  // "YYYY/MM/DD HH:MM:SS " then the request, the answer and the elapsed time.
  const std::string first = text.substr(0, text.find('\n'));
  // A 'd' marks a position that must hold a digit; every other character must match exactly.
  const std::string_view mask = "dddd/dd/dd dd:dd:dd ";
  ASSERT_GT(first.size(), mask.size()) << text;
  for (size_t i = 0; i < mask.size(); ++i) {
    EXPECT_TRUE(mask[i] == 'd' ? std::isdigit(static_cast<unsigned char>(first[i])) != 0
                               : first[i] == mask[i])
        << first;
  }
  const std::string_view rest = std::string_view(first).substr(mask.size());
  const std::string_view fixed =
      "\"GET http://localhost:8080/a?b=c HTTP/1.1\" from 127.0.0.1:5000 - 404 5B in ";
  EXPECT_TRUE(rest.starts_with(fixed)) << first;
  EXPECT_TRUE(rest.ends_with("s")) << first;
  // The coloured line must show the bold green of a 2xx status, the reset, the two bytes of "ok",
  // and the plain green used for times under half a second.
  EXPECT_NE(text.find(" - \033[32;1m200\033[0m 2B in \033[32m"), std::string::npos) << text;
}

TEST(Layers, ElapsedAndLoopbackHelpers) {
  using namespace std::chrono;
  EXPECT_EQ(formatElapsed(nanoseconds(850)), "850ns");
  EXPECT_EQ(formatElapsed(nanoseconds(12345)), "12.345µs");
  EXPECT_EQ(formatElapsed(microseconds(1234)), "1.234ms");
  EXPECT_EQ(formatElapsed(milliseconds(2500)), "2.500s");
  // "[0:0:0:0:0:0:0:1]" is the long form of ::1 and is accepted. Bare "::1" without brackets,
  // "localhost." with a dot, a hexadecimal IPv4 address and the empty string are refused.
  for (std::string yes : {"localhost", "127.0.0.1", "127.255.0.9", "[::1]", "[0:0:0:0:0:0:0:1]"}) {
    EXPECT_TRUE(loopbackHost(yes)) << yes;
  }
  for (std::string no : {"", "127.0.0.1.nip.io", "0x7f.0.0.1", "[::2]", "::1", "10.0.0.1", "localhost."}) {
    EXPECT_FALSE(loopbackHost(no)) << no;
  }
}

}  // namespace
}  // namespace kestrix::helmgate
