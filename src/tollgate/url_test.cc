/*
 * Table and example tests for the address helpers: check_url is shown to append the path without
 * trimming or normalising, unusable_url to accept only http and https with a "//" authority, and
 * redact_password to mask exactly the password.
 */
#include "tollgate/url.h"

#include <gtest/gtest.h>

namespace kestrix::tollgate {
namespace {

TEST(CheckUrl, BaseIsUsedAsGiven) {
  EXPECT_EQ(check_url(nullptr), "http://127.0.0.1:8080/v1/sse-bypass/check");
  EXPECT_EQ(check_url(""), "http://127.0.0.1:8080/v1/sse-bypass/check");
  EXPECT_EQ(check_url("https://cp.example:9443"), "https://cp.example:9443/v1/sse-bypass/check");
  EXPECT_EQ(check_url("http://h/"), "http://h//v1/sse-bypass/check");
  EXPECT_EQ(check_url("http://h/base/../x"), "http://h/base/../x/v1/sse-bypass/check");
  // The leading space is kept; the same address is then refused by unusable_url below.
  EXPECT_EQ(check_url(" http://h"), " http://h/v1/sse-bypass/check");
}

TEST(UnusableUrl, OnlyHttpAndHttpsWithAnAuthority) {
  struct Case {
    const char* url;
    const char* why;  // nullptr: usable
  } cases[] = {
      {"http://127.0.0.1:8080/v1", nullptr},
      {"HTTPS://cp.example/v1", nullptr},
      {"127.0.0.1:8080/v1", "unsupported protocol scheme \"\""},
      {"cp.example/v1", "unsupported protocol scheme \"\""},
      {"localhost:8080/v1", "unsupported protocol scheme \"localhost\""},
      {"ftp://cp.example/v1", "unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
      {" http://h/v1", "unsupported protocol scheme \"\""},
      {"", "unsupported protocol scheme \"\""},
      {"http:/h/v1", "http: no Host in request URL"},
      {"http:h/v1", "http: no Host in request URL"},
  };
  for (const auto& c : cases) {
    const auto why = unusable_url(c.url);
    if (c.why == nullptr) {
      // The streamed text is built only when the expectation fails, which is when `why` holds a
      // reason, so the dereference has a value to print.
      EXPECT_FALSE(why.has_value()) << c.url << ": " << *why;
    } else {
      // value_or turns a wrongly accepted address into the text "usable" instead of throwing
      // bad_optional_access.
      EXPECT_EQ(why.value_or("usable"), c.why) << c.url;
    }
  }
}

TEST(RedactPassword, HidesOnlyThePassword) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://u:secret@h:1/p", "http://u:***@h:1/p"},
      {"http://u:p@ss:w@h/p?q=a:b@c", "http://u:***@h/p?q=a:b@c"},
      {"http://u@h/p", "http://u@h/p"},
      {"http://h:8080/p@x", "http://h:8080/p@x"},
      {"http://h", "http://h"},
      {"127.0.0.1:1/v1", "127.0.0.1:1/v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_password(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kestrix::tollgate
