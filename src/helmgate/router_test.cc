/*
 * Tests the Router's dispatch through a fixture that registers handlers whose body names the route
 * and appends any "id" parameter, then serves synthetic HTTP/1.1 requests and checks status, body
 * and Allow headers. A table of cases covers exact path matching, query strings and absolute-form
 * targets, 405 answers with an Allow list, case-sensitive method tokens, percent-decoded
 * parameters and a literal segment taking precedence over a parameter. Two more tests check the
 * headers of the not-found answer and the order in which layers wrap a handler.
 */
#include "helmgate/router.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrix::helmgate {
namespace {

// Version 11 means HTTP/1.1. The method string is set verbatim, so non-standard and lower-case
// tokens such as "PROPFIND" or "get" reach the router unchanged.
Request makeRequest(std::string_view method, std::string_view target) {
  Request::Message msg;
  msg.method_string(method);
  msg.target(target);
  msg.version(11);
  return Request(std::move(msg));
}

// Collects every Allow field value in header order, so a case compares both which methods are
// advertised and their order; an empty vector means the answer has no Allow header.
std::vector<std::string> allowOf(const Response& res) {
  std::vector<std::string> out;
  for (const auto& f : res.message()) {
    if (f.name_string() == "Allow") out.emplace_back(f.value());
  }
  return out;
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    // Each handler writes its tag, plus ":" and the "id" parameter when that is non-empty; for
    // example "/v1/proposals/abc/approve" yields "approve:abc", while "/healthz" yields just
    // "health".
    auto tag = [](std::string name) {
      return [name](Request& req, Response& res) {
        res.body() = name + (req.param("id").empty() ? "" : ":" + std::string(req.param("id")));
      };
    };
    router.handle("GET", "/healthz", tag("health"));
    router.handle("GET", "/v1/boundaries", tag("list"));
    router.handle("POST", "/v1/boundaries", tag("create"));
    router.handle("POST", "/v1/proposals/{id}/approve", tag("approve"));
    // Same shape as the parameter route above and registered after it; the "static wins" case
    // expects this literal segment to take precedence for "fixed" regardless of registration
    // order.
    router.handle("POST", "/v1/proposals/fixed/approve", tag("static"));
    router.handle("GET", "/", tag("root"));
  }
  Response serve(std::string_view method, std::string_view target) {
    Request req = makeRequest(method, target);
    Response res;
    router.serve(req, res);
    return res;
  }
  Router router;
};

TEST_F(RouterTest, MatchesExactPathsAndMethods) {
  struct Case {
    std::string method, target;
    unsigned status;
    std::string body;
    std::vector<std::string> allow;
  } cases[] = {
      {"GET", "/healthz", 200, "health", {}},
      {"GET", "/healthz?verbose=1", 200, "health", {}},
      {"GET", "http://example.com/healthz", 200, "health", {}},
      {"GET", "/healthz/", 404, "404 page not found\n", {}},
      {"GET", "/healthzz", 404, "404 page not found\n", {}},
      {"GET", "//healthz", 404, "404 page not found\n", {}},
      {"GET", "/", 200, "root", {}},
      {"HEAD", "/healthz", 405, "", {"GET"}},
      {"PUT", "/v1/boundaries", 405, "", {"GET", "POST"}},
      {"DELETE", "/v1/boundaries", 405, "", {"GET", "POST"}},
      {"POST", "/v1/boundaries", 200, "create", {}},
      {"PROPFIND", "/v1/boundaries", 405, "", {}},  // not a standard method
      {"PROPFIND", "/nowhere", 405, "", {}},
      {"get", "/healthz", 405, "", {}},  // methods are case-sensitive
      {"POST", "/v1/proposals/abc/approve", 200, "approve:abc", {}},
      {"POST", "/v1/proposals/a%20b/approve", 200, "approve:a b", {}},
      {"POST", "/v1/proposals/fixed/approve", 200, "static", {}},  // static wins
      {"POST", "/v1/proposals/a/b/approve", 404, "404 page not found\n", {}},
      {"POST", "/v1/proposals/abc/approve/", 404, "404 page not found\n", {}},
      {"GET", "/v1/proposals/abc/approve", 405, "", {"POST"}},
  };
  // Every expectation streams the method and target, so a failing row of the table can be
  // identified in the output.
  for (const auto& c : cases) {
    Response res = serve(c.method, c.target);
    EXPECT_EQ(res.status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.body(), c.body) << c.method << " " << c.target;
    EXPECT_EQ(allowOf(res), c.allow) << c.method << " " << c.target;
  }
}

TEST_F(RouterTest, NotFoundIsPlainText) {
  Response res = serve("GET", "/missing");
  EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(RouterTest, FirstLayerIsOutermostAndSeesEveryAnswer) {
  std::vector<std::string> trace;
  auto layer = [&](std::string name) -> Layer {
    return [&trace, name](Handler next) -> Handler {
      return [&trace, name, next](Request& req, Response& res) {
        trace.push_back(name + ">");
        next(req, res);
        trace.push_back("<" + name + std::to_string(res.status()));
      };
    };
  };
  // The first layer registered must wrap outermost: the expected trace shows "outer" entering
  // before "inner" and leaving after it, and both layers see the 404 status produced for an
  // unmatched path.
  router.use(layer("outer"));
  router.use(layer("inner"));
  serve("GET", "/nowhere");
  EXPECT_EQ(trace, (std::vector<std::string>{"outer>", "inner>", "<inner404", "<outer404"}));
}

}  // namespace
}  // namespace kestrix::helmgate
