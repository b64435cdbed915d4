#include "hook/fetch_url.h"

#include <gtest/gtest.h>

namespace kestrix::hook {
namespace {

TEST(FetchUrl, ReadsHostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"https://GitHub.com/a/b?x=1#frag", "github.com", 443, "/a/b?x=1"},
      {"http://localhost:8080", "localhost", 8080, "/"},
      {"HTTPS://A.EXAMPLE", "a.example", 443, "/"},
      {"https://a.example?q=1", "a.example", 443, "/?q=1"},
      {"https://a.example:/p", "a.example", 443, "/p"},
      {"https://user:pw@evil.example/x", "evil.example", 443, "/x"},
      // The last "@" ends the user part: the request goes to evil.example.
      {"https://github.com@evil.example/", "evil.example", 443, "/"},
      {"https://[::1]:8443/v1", "::1", 8443, "/v1"},
      {"http://127.0.0.1:0/", "127.0.0.1", 0, "/"},
      {"https://pypi.org/simple/../admin", "pypi.org", 443, "/simple/../admin"},
  };
  for (const auto& c : cases) {
    auto t = parse_fetch_url(c.url);
    ASSERT_TRUE(t.has_value()) << c.url << ": " << t.error();
    EXPECT_EQ(t->host, c.host) << c.url;
    EXPECT_EQ(t->port, c.port) << c.url;
    EXPECT_EQ(t->path, c.path) << c.url;
  }
}

TEST(FetchUrl, RefusesWhatParsersDisagreeOn) {
  const char* cases[] = {
      "https://evil.example\\@github.com/",  // WHATWG parsers read the host as evil.example
      "https://exa mple.com/",
      "https://a.example/\tx",
      "https://ex%61mple.com/",
      "https://bücher.example/",
      "ftp://a.example/",
      "file:///etc/passwd",
      "a.example/x",
      "https:///x",
      "https://a.example:99999/",
      "https://a.example:8a/",
      "https://a:1:2/",
      "https://-rf.example/",
      "https://[::1/",
      "https://[zz]/",
  };
  for (const char* url : cases) {
    auto t = parse_fetch_url(url);
    EXPECT_FALSE(t.has_value()) << url << " -> " << (t ? t->host : "");
  }
}

TEST(FetchUrl, FindsUrlsInAPrompt) {
  EXPECT_EQ(find_urls("Summarise https://a.example/x. Then compare with (http://b.example/y), "
                      "and https://en.wikipedia.org/wiki/A_(b)!"),
            (std::vector<std::string>{"https://a.example/x", "http://b.example/y",
                                      "https://en.wikipedia.org/wiki/A_(b)"}));
  EXPECT_EQ(find_urls("<https://c.example/z> 'HTTP://D.example'"),
            (std::vector<std::string>{"https://c.example/z", "HTTP://D.example"}));
  EXPECT_TRUE(find_urls("no links here, only www.example.com").empty());
}

}  // namespace
}  // namespace kestrix::hook
