/*
 * Builds the address the gate asks, finds and checks its scheme, and masks a password so the
 * address can go into an error text. unusable_url relies on url_scheme; check_url and
 * redact_password stand alone.
 */
#include "tollgate/url.h"

#include <cctype>

namespace kestrix::tollgate {

std::string check_url(const char* base) {
  std::string url = (base && *base) ? base : std::string(kDefaultBase);
  url += kCheckPath;
  return url;
}

std::string url_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (size_t i = 1; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == ':') {
      std::string scheme(url.substr(0, i));
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return scheme;
    }
    // Any other character before the first ':', such as '/' in "cp.example/v1", means no scheme,
    // as does a string with no ':' at all.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

std::optional<std::string> unusable_url(std::string_view url) {
  const std::string scheme = url_scheme(url);
  if (scheme != "http" && scheme != "https") {
    return "unsupported protocol scheme \"" + scheme + "\"";
  }
  // libcurl would accept "http:host" or "http:/host"; an address without an
  // authority is a typo, not something to guess at.
  if (url.substr(scheme.size() + 1, 2) != "//") return "http: no Host in request URL";
  return std::nullopt;
}

std::string redact_password(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  const size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const std::string_view authority = url.substr(start, end - start);
  // The last '@' ends the user information, so in "u:p@ss:w@h" the whole password "p@ss:w" is
  // masked.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  // Only the part before '@' is searched, so a port colon such as the one in "h:1" is never taken
  // for a password; a user with no ':' has no password and the address comes back unchanged.
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

}  // namespace kestrix::tollgate
