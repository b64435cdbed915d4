// The network side of a web fetch: which host, port and request path an
// http(s) URL names, read strictly so that the host checked is the host
// contacted. URLs that parsers disagree on (backslashes, white space, control
// characters, percent-encoded or non-ASCII hosts) are refused.
//
// Stateless and thread-safe.
#ifndef KESTRIX_HOOK_FETCH_URL_H_
#define KESTRIX_HOOK_FETCH_URL_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::hook {

struct FetchTarget {
  std::string host;   // lower case; an IPv6 literal without its brackets
  uint16_t port = 0;  // the URL's port, else 80 for http and 443 for https
  std::string path;   // path and query, "/" when empty; never the fragment
};

// Reads one absolute http or https URL; the error says what is wrong with it.
std::expected<FetchTarget, std::string> parse_fetch_url(std::string_view url);

// Every http:// or https:// URL written in free text (a prompt), in order,
// with trailing punctuation that closes a sentence left off.
std::vector<std::string> find_urls(std::string_view text);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_FETCH_URL_H_
