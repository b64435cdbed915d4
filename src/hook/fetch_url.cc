#include "hook/fetch_url.h"

#include <algorithm>
#include <cctype>

namespace kestrix::hook {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::expected<FetchTarget, std::string> parse_fetch_url(std::string_view url) {
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == '\\') {
      return std::unexpected("the URL holds white space, a control character or a backslash");
    }
  }
  FetchTarget t;
  std::string_view rest;
  if (starts_with_nocase(url, "https://")) {
    t.port = 443;
    rest = url.substr(8);
  } else if (starts_with_nocase(url, "http://")) {
    t.port = 80;
    rest = url.substr(7);
  } else {
    return std::unexpected("only http and https URLs can be checked");
  }
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);

  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("the URL's IPv6 host has no closing ]");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected("the URL has text after its IPv6 host");
      port = after.substr(1);
    }
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      return std::unexpected("the URL's IPv6 host is malformed");
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (port.find(':') != std::string_view::npos) return std::unexpected("the URL's host has more than one :");
  }
  for (char c : host) t.host += lower(c);
  if (t.host.empty()) return std::unexpected("the URL names no host");
  if (t.host.front() == '-' ||
      !std::all_of(t.host.begin(), t.host.end(), [](char c) { return host_char(c) || c == ':'; })) {
    return std::unexpected("the URL's host " + std::string(host) + " has characters kestrix cannot judge");
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::unexpected("the URL's port is not a number from 0 to 65535");
    }
    unsigned long n = std::stoul(std::string(port));
    if (n > 65535) return std::unexpected("the URL's port is not a number from 0 to 65535");
    t.port = static_cast<uint16_t>(n);
  }
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty() || tail.front() != '/') t.path = "/";
  t.path.append(tail);
  return t;
}

std::vector<std::string> find_urls(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    if (!(starts_with_nocase(rest, "http://") || starts_with_nocase(rest, "https://"))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size()) {
      auto c = static_cast<unsigned char>(text[j]);
      if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`') break;
      ++j;
    }
    std::string url(text.substr(i, j - i));
    for (;;) {
      if (url.empty()) break;
      char last = url.back();
      if (std::string_view(".,;:!?").find(last) != std::string_view::npos) {
        url.pop_back();
        continue;
      }
      char open = last == ')' ? '(' : last == ']' ? '[' : last == '}' ? '{' : '\0';
      if (open != '\0' && std::count(url.begin(), url.end(), open) < std::count(url.begin(), url.end(), last)) {
        url.pop_back();
        continue;
      }
      break;
    }
    out.push_back(std::move(url));
    i = j;
  }
  return out;
}

}  // namespace kestrix::hook
