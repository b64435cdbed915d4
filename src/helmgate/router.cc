/*
 * Keeps patterns as segment lists, static ones ahead of parameterised ones, each pattern holding
 * its routes by method. Adding a layer refolds all layers around dispatch into chain_. Dispatch
 * tries patterns in order, and the first path match alone decides between a handler and 405.
 */
#include "helmgate/router.h"

#include <algorithm>

#include "helmgate/answers.h"

namespace kestrix::helmgate {
namespace {

// Splits at every slash and keeps empty segments: "/a//b/" gives "a", "", "b", "". A lone "/"
// gives one empty segment, which matches the path "/".
std::vector<std::string> splitPattern(std::string_view pattern) {
  std::vector<std::string> out;
  // "/a/b" → "a", "b"; the leading slash is part of every path.
  pattern.remove_prefix(pattern.starts_with('/') ? 1 : 0);
  for (;;) {
    size_t slash = pattern.find('/');
    out.emplace_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) break;
    pattern.remove_prefix(slash + 1);
  }
  return out;
}

// Needs only the two braces, so "{}" counts as a parameter with an empty name.
bool isParam(std::string_view seg) {
  return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
}

}  // namespace

Router::Router() { rebuild(); }

bool Router::standardMethod(std::string_view m) {
  static constexpr std::string_view kMethods[] = {"GET",    "HEAD",    "POST",    "PUT",  "PATCH",
                                                  "DELETE", "CONNECT", "OPTIONS", "TRACE"};
  return std::find(std::begin(kMethods), std::end(kMethods), m) != std::end(kMethods);
}

void Router::use(const Layer& layer) {
  layers_.push_back(layer);
  rebuild();
}

void Router::rebuild() {
  Handler h = [this](Request& req, Response& res) { dispatch(req, res); };
  // Wraps from the last layer outward, so with layers A then B, chain_ becomes A(B(dispatch)).
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) h = (*it)(std::move(h));
  chain_ = std::move(h);
}

void Router::handle(std::string_view method, std::string_view pattern, Handler handler) {
  std::vector<std::string> segments = splitPattern(pattern);
  // An equal segment list means the same pattern, and the new method joins it. "{id}" and "{key}"
  // in the same place make two different patterns.
  for (auto& p : patterns_) {
    if (p.segments == segments) {
      p.routes.push_back({std::string(method), std::move(handler)});
      return;
    }
  }
  Pattern p;
  p.hasParams = std::any_of(segments.begin(), segments.end(), isParam);
  p.segments = std::move(segments);
  p.routes.push_back({std::string(method), std::move(handler)});
  // Static patterns first, each group in registration order.
  auto pos = p.hasParams ? patterns_.end()
                         : std::find_if(patterns_.begin(), patterns_.end(),
                                        [](const Pattern& q) { return q.hasParams; });
  patterns_.insert(pos, std::move(p));
}

bool Router::matches(const Pattern& p, std::string_view path, Request* req) {
  if (!path.starts_with('/')) return false;
  path.remove_prefix(1);
  for (size_t i = 0; i < p.segments.size(); ++i) {
    size_t slash = path.find('/');
    const bool last = i + 1 == p.segments.size();
    // The last pattern segment must take the rest of the path, which then
    // holds no further slash; any other segment must end at a slash.
    if (last != (slash == std::string_view::npos)) return false;
    std::string_view seg = path.substr(0, slash);
    const std::string& want = p.segments[i];
    if (isParam(want)) {
      if (req != nullptr) req->setParam(want.substr(1, want.size() - 2), std::string(seg));
    } else if (seg != want) {
      return false;
    }
    if (!last) path.remove_prefix(slash + 1);
  }
  return true;
}

void Router::dispatch(Request& req, Response& res) const {
  const std::string_view method = req.method();
  if (!standardMethod(method)) {
    res.setStatus(405);
    return;
  }
  for (const auto& p : patterns_) {
    // This first pass only tests the path. Parameters are written to req only once a route for
    // this method is found, and only for patterns that have them.
    if (!matches(p, req.path(), nullptr)) continue;
    for (const auto& r : p.routes) {
      if (r.method == method) {
        if (p.hasParams) matches(p, req.path(), &req);
        r.handler(req, res);
        return;
      }
    }
    // The path matched but the method did not. Later patterns are not tried: a GET-only "/v1/x"
    // makes POST /v1/x a 405 even when "/v1/{id}" takes POST.
    for (const auto& r : p.routes) res.addHeader("Allow", r.method);
    res.setStatus(405);
    return;
  }
  writeError(res, 404, "404 page not found");
}

}  // namespace kestrix::helmgate
