#include "policy/paths.h"

#include <vector>

namespace kestrix::policy {

std::string normalize_path(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string_view> kept;
  std::string_view rest = text;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (kept.empty()) return "/";
  std::string out;
  for (std::string_view seg : kept) {
    out += '/';
    out += seg;
  }
  return out;
}

std::pair<std::string_view, std::optional<std::string_view>> split_binary_id(
    std::string_view identity) {
  constexpr std::string_view kMarker = "@sha256:";
  size_t at = identity.find(kMarker);
  if (at == std::string_view::npos) return {identity, std::nullopt};
  return {identity.substr(0, at), identity.substr(at + kMarker.size())};
}

namespace {

// A segment spelled "." once "%2e" / "%2E" are read as "."; returns how many
// dots it holds (1 or 2), or 0 for any other segment.
int dot_count(std::string_view seg) {
  int dots = 0;
  size_t i = 0;
  while (i < seg.size()) {
    if (seg[i] == '.') {
      i += 1;
    } else if (seg.size() - i >= 3 && seg[i] == '%' && seg[i + 1] == '2' &&
               (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
      i += 3;
    } else {
      return 0;
    }
    if (++dots > 2) return 0;
  }
  return dots;
}

}  // namespace

// The input-buffer loop of RFC 3986 section 5.2.4, walked with an index so that
// long paths stay linear.
std::string remove_dot_segments(std::string_view path) {
  size_t end_of_path = path.find_first_of("?#");
  std::string_view suffix;
  if (end_of_path != std::string_view::npos) {
    suffix = path.substr(end_of_path);
    path = path.substr(0, end_of_path);
  }
  std::string out;
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    if (path[i] != '/') {
      // Input not starting with "/": only at the start of a relative path.
      size_t j = path.find('/', i);
      if (j == std::string_view::npos) j = n;
      std::string_view seg = path.substr(i, j - i);
      if (dot_count(seg) > 0) {  // "../", "./", "." or ".." dropped
        i = j < n ? j + 1 : n;
        continue;
      }
      out += seg;
      i = j;
      continue;
    }
    size_t j = path.find('/', i + 1);
    if (j == std::string_view::npos) j = n;
    int dots = dot_count(path.substr(i + 1, j - i - 1));
    if (dots == 0) {
      out += path.substr(i, j - i);
      i = j;
      continue;
    }
    if (dots == 2) {
      size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    }
    if (j < n) {
      i = j;  // "/./x" and "/../x" continue as "/x"
    } else {
      out += '/';  // a final "/." or "/.." leaves "/"
      i = n;
    }
  }
  out += suffix;
  return out;
}

}  // namespace kestrix::policy
