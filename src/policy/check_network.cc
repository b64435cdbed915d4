/*
 * Decides whether a network request may go out. It picks the first endpoint with exactly the same
 * host and port, then checks the git-write refusal, the method list and the optional path globs,
 * in that order. The method is upper-cased with libunistring before matching and appears that way
 * in details. Path globs see the path with dot segments resolved, while details quote the path as
 * sent.
 */
#include <unicase.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "policy/boundary.h"
#include "policy/glob.h"
#include "policy/paths.h"

namespace kestrix::policy {
namespace {

// Full Unicode upper case ("straße" -> "STRASSE"); bytes that are not UTF-8
// become U+FFFD. Should libunistring run out of memory, ASCII letters are
// still raised.
std::string upper_method(std::string_view method) {
  if (method.empty()) return {};
  size_t len = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> up(
      u8_toupper(reinterpret_cast<const uint8_t*>(method.data()), method.size(), nullptr, nullptr,
                 nullptr, &len),
      &std::free);
  // u8_toupper was given no result buffer, so it returns a malloc'd one and sets len to its byte
  // count; std::free releases it.
  if (up) return std::string(reinterpret_cast<const char*>(up.get()), len);
  std::string out(method);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Folds only a to z, so non-ASCII letters in a configured method must already match the
// upper-cased request byte for byte.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

DecisionRecord MaxBoundary::check_network(std::string_view host, std::uint16_t port,
                                          std::string_view method, std::string_view path,
                                          bool git_write) const {
  constexpr std::string_view kAction = "network";
  const std::string m = upper_method(method);
  const std::string target = std::string(host) + ":" + std::to_string(port);

  const Endpoint* e = nullptr;
  for (const Endpoint& candidate : network.endpoints) {
    // The host is compared byte for byte, with no case folding. Later endpoints for the same host
    // and port are never consulted.
    if (candidate.host == host && candidate.port == port) {
      e = &candidate;
      break;
    }
  }
  if (e == nullptr) return deny(kAction, "no endpoint allows " + target);
  if (git_write && e->deny_git_write) {
    return deny(kAction, "git write denied on " + target + " by deny_git_write");
  }
  bool method_ok = false;
  for (const std::string& allowed : e->methods) {
    if (ascii_iequal(allowed, m)) {
      method_ok = true;
      break;
    }
  }
  if (!method_ok) return deny(kAction, "method " + m + " not allowed on " + target);

  // The path is appended raw. POST to h:1 with path /p gives "POST h:1/p", and an empty path
  // leaves "POST h:1".
  const std::string request = m + " " + target + std::string(path);
  if (e->path_globs.empty()) return allow(kAction, request);
  // Globs see the path with its dot segments resolved, as the server will, so
  // "/api/../admin" cannot pass as something under "/api/".
  const std::string resolved = remove_dot_segments(path);
  for (const std::string& g : e->path_globs) {
    if (path_matches(g, resolved)) return allow(kAction, request + " via " + g);
  }
  // An endpoint with globs denies any path that none of them matches.
  return deny(kAction, "path " + std::string(path) + " not allowed on " + target);
}

}  // namespace kestrix::policy
