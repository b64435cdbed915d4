/*
 * Table-driven tests for check_network. Each row gives host, port, method, path and the git-write
 * flag with the expected verdict and detail, run against a boundary that holds only the listed
 * endpoints. The tables fix exact host and port lookup with the first match deciding, upper-casing
 * of the method with ASCII-only matching, the git-write refusal ahead of the method check, and
 * path globs judged on the resolved path.
 */
#include <gtest/gtest.h>

#include "policy/boundary.h"

namespace kestrix::policy {
namespace {

struct Request {
  const char* host;
  std::uint16_t port;
  const char* method;
  const char* path;
  bool git_write;
  Decision decision;
  const char* detail;
};

// Each call starts from a default boundary with only network.endpoints set. Failure messages
// rebuild the request line, and every record must say "network".
void expect_cases(const std::vector<Endpoint>& endpoints, const std::vector<Request>& cases) {
  MaxBoundary b;
  b.network.endpoints = endpoints;
  for (const auto& c : cases) {
    DecisionRecord r = b.check_network(c.host, c.port, c.method, c.path, c.git_write);
    EXPECT_EQ(r.decision, c.decision) << c.method << " " << c.host << ":" << c.port << c.path;
    EXPECT_EQ(r.detail, c.detail) << c.method << " " << c.host << ":" << c.port << c.path;
    EXPECT_EQ(r.action, "network");
  }
}

constexpr Decision kAllow = Decision::Allow;
constexpr Decision kDeny = Decision::Deny;

TEST(CheckNetwork, HostPortAndMethod) {
  // A lower-case request method matches and is reported upper-cased. A host spelled in a different
  // case finds no endpoint.
  expect_cases(
      {{"localhost", 8080, {"GET"}, {}, false}},
      {
          {"localhost", 8080, "GET", "/x", false, kAllow, "GET localhost:8080/x"},
          {"localhost", 8080, "get", "/x", false, kAllow, "GET localhost:8080/x"},
          {"localhost", 8080, "POST", "/x", false, kDeny,
           "method POST not allowed on localhost:8080"},
          {"localhost", 8081, "GET", "/x", false, kDeny, "no endpoint allows localhost:8081"},
          {"LOCALHOST", 8080, "GET", "/x", false, kDeny, "no endpoint allows LOCALHOST:8080"},
          {"localhost", 8080, "GET", "", false, kAllow, "GET localhost:8080"},
      });
  // Configured methods may be in any ASCII case because both sides are folded. Port 0 works as an
  // ordinary key.
  expect_cases({{"h", 0, {"get", "Brew"}, {}, false}},
               {
                   {"h", 0, "GET", "/", false, kAllow, "GET h:0/"},
                   {"h", 0, "bReW", "/", false, kAllow, "BREW h:0/"},
               });
  // An endpoint with no methods refuses every request, even at port 65535.
  expect_cases({{"h", 65535, {}, {}, false}},
               {{"h", 65535, "GET", "/", false, kDeny, "method GET not allowed on h:65535"}});
  // With no endpoints, every request is denied before its method is examined.
  expect_cases({}, {{"h", 1, "GET", "/", false, kDeny, "no endpoint allows h:1"}});
}

// Upper-casing follows full Unicode rules; matching folds ASCII letters only.
TEST(CheckNetwork, MethodCase) {
  // The sharp-s request upper-cases to STRASSE and matches. The accented request is upper-cased
  // first, so it no longer equals its own configured bytes. An invalid byte becomes the
  // replacement character, and an empty method leaves a double space in the detail.
  expect_cases({{"h", 1, {"STRASSE", "\xc3\xa9t\xc3\xa9"}, {}, false}},
               {
                   {"h", 1,
                    "stra\xc3\x9f"
                    "e",
                    "/", false, kAllow, "STRASSE h:1/"},
                   {"h", 1, "\xc3\xa9t\xc3\xa9", "/", false, kDeny,
                    "method \xc3\x89T\xc3\x89 not allowed on h:1"},
                   {"h", 1, "g\xff", "/", false, kDeny, "method G\xef\xbf\xbd not allowed on h:1"},
                   {"h", 1, "", "/", false, kDeny, "method  not allowed on h:1"},
               });
}

// The second endpoint would allow POST, but the first endpoint with the same host and port
// decides.
TEST(CheckNetwork, FirstEndpointForHostAndPortDecides) {
  expect_cases({{"h", 1, {"GET"}, {}, false}, {"h", 1, {"POST"}, {}, false}},
               {{"h", 1, "POST", "/", false, kDeny, "method POST not allowed on h:1"}});
}

TEST(CheckNetwork, GitWriteRefusalComesFirst) {
  // With deny_git_write set, a git write is refused before method and path are checked, so even
  // PUT to an unlisted path reports the git refusal. A non-git request to the same endpoint is
  // still served.
  expect_cases({{"git.example", 443, {"POST"}, {"/repo/**"}, true}},
               {
                   {"git.example", 443, "PUT", "/elsewhere", true, kDeny,
                    "git write denied on git.example:443 by deny_git_write"},
                   {"git.example", 443, "POST", "/repo/x", false, kAllow,
                    "POST git.example:443/repo/x via /repo/**"},
               });
  // The git-write flag alone denies nothing when the endpoint does not refuse git writes.
  expect_cases({{"h", 1, {"POST"}, {}, false}},
               {{"h", 1, "POST", "/p", true, kAllow, "POST h:1/p"}});
}

TEST(CheckNetwork, PathGlobs) {
  expect_cases({{"localhost", 8080, {"GET"}, {"/health", "/api/**"}, false}},
               {
                   {"localhost", 8080, "GET", "/api/items/7", false, kAllow,
                    "GET localhost:8080/api/items/7 via /api/**"},
                   {"localhost", 8080, "GET", "/health", false, kAllow,
                    "GET localhost:8080/health via /health"},
                   {"localhost", 8080, "GET", "/apix", false, kDeny,
                    "path /apix not allowed on localhost:8080"},
                   {"localhost", 8080, "GET", "/api", false, kDeny,
                    "path /api not allowed on localhost:8080"},
                   {"localhost", 8080, "GET", "/api/items?q=/../x", false, kAllow,
                    "GET localhost:8080/api/items?q=/../x via /api/**"},
               });
}

// Globs see the path with dot segments removed, so a request cannot climb out
// of an allowed prefix; details still quote the path as sent.
TEST(CheckNetwork, DotSegmentsCannotEscapeAGlob) {
  // Percent-encoded dots are expected to be refused like plain ones, with the detail quoting them
  // as sent. Paths that resolve to somewhere inside /api still pass.
  expect_cases({{"localhost", 8080, {"GET"}, {"/api/**"}, false}},
               {
                   {"localhost", 8080, "GET", "/api/../admin", false, kDeny,
                    "path /api/../admin not allowed on localhost:8080"},
                   {"localhost", 8080, "GET", "/api/%2e%2E/admin", false, kDeny,
                    "path /api/%2e%2E/admin not allowed on localhost:8080"},
                   {"localhost", 8080, "GET", "/api/./v1/../items", false, kAllow,
                    "GET localhost:8080/api/./v1/../items via /api/**"},
                   {"localhost", 8080, "GET", "/other/../api/x", false, kAllow,
                    "GET localhost:8080/other/../api/x via /api/**"},
               });
}

}  // namespace
}  // namespace kestrix::policy
