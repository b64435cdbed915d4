#include "hook/file_paths.h"

#include <filesystem>
#include <system_error>

namespace kestrix::hook {

std::string lexical_normal(std::string_view p) {
  std::vector<std::string_view> kept;
  size_t i = 0;
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string_view::npos) slash = p.size();
    std::string_view seg = p.substr(i, slash - i);
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (std::string_view seg : kept) {
    out += '/';
    out.append(seg);
  }
  return out.empty() ? "/" : out;
}

std::string absolute_from(std::string_view base, std::string_view p) {
  if (!p.empty() && p.front() == '/') return lexical_normal(p);
  std::string joined(base);
  joined += '/';
  joined.append(p);
  return lexical_normal(joined);
}

std::optional<std::string> expand_tilde(std::string_view p, std::string_view home) {
  if (p.empty() || p.front() != '~') return std::string(p);
  if (p.size() > 1 && p[1] != '/') return std::nullopt;  // ~alice
  if (home.empty() || home.front() != '/') return std::nullopt;
  std::string out(home);
  out.append(p.substr(1));
  return out;
}

namespace {

void add_unique(std::vector<std::string>& v, std::string s) {
  for (const auto& e : v) {
    if (e == s) return;
  }
  v.push_back(std::move(s));
}

// Where the absolute path leads once every symbolic link on it is followed,
// the last one too, even when its target does not exist (a write through a
// dangling link creates the target). Components that do not exist are kept as
// written. nullopt after too many links (a loop).
std::optional<std::string> followed(const std::string& absolute) {
  constexpr int kMaxLinks = 40;
  int links = 0;
  std::string done;           // resolved prefix, "" for the root
  std::string rest = absolute;  // still to walk, absolute-style ("/a/b")
  for (;;) {
    size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) break;
    size_t end = rest.find('/', start);
    std::string seg = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? "" : rest.substr(end);
    if (seg == ".") continue;
    if (seg == "..") {
      size_t slash = done.rfind('/');
      done = slash == std::string::npos ? "" : done.substr(0, slash);
      continue;
    }
    std::string next = done + "/" + seg;
    std::error_code ec;
    auto st = std::filesystem::symlink_status(next, ec);
    if (ec || !std::filesystem::is_symlink(st)) {
      done = next;  // a plain file or directory, or nothing there yet
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::string target = std::filesystem::read_symlink(next, ec).string();
    if (ec) return std::nullopt;
    if (!target.empty() && target.front() == '/') done.clear();
    rest = "/" + target + rest;
  }
  return done.empty() ? "/" : done;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_target(std::string_view path,
                                                                     std::string_view cwd,
                                                                     std::string_view home) {
  if (path.empty()) return std::unexpected("the tool names an empty path");
  const bool cwd_ok = !cwd.empty() && cwd.front() == '/';
  std::vector<std::string> raw;  // absolute, not yet normalised
  if (path.front() == '~') {
    auto expanded = expand_tilde(path, home);
    if (!expanded) {
      return std::unexpected("the path " + std::string(path) +
                             " starts with ~ and kestrix cannot tell whose home that is");
    }
    raw.push_back(*expanded);
    if (cwd_ok) raw.push_back(std::string(cwd) + "/" + std::string(path));
  } else if (path.front() == '/') {
    raw.emplace_back(path);
  } else {
    if (!cwd_ok) {
      return std::unexpected("the path " + std::string(path) +
                             " is relative and the event names no working directory");
    }
    raw.push_back(std::string(cwd) + "/" + std::string(path));
  }
  std::vector<std::string> out;
  for (const auto& r : raw) add_unique(out, lexical_normal(r));
  // Symbolic links are followed on the path as given (".." after a link
  // climbs out of the link's target, as the kernel does).
  for (const auto& r : raw) {
    if (auto real = followed(r)) add_unique(out, *real);
  }
  return out;
}

std::string glob_base(std::string_view pattern) {
  size_t wild = pattern.find_first_of("*?[{");
  if (wild == std::string_view::npos) return std::string(pattern);
  size_t slash = pattern.rfind('/', wild);
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(pattern.substr(0, slash));
}

}  // namespace kestrix::hook
