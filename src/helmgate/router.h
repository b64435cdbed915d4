// Router maps (method, path) to handlers and wraps them in layers.
//
// Paths match exactly: no prefix matching, and "/a/" differs from "/a". A
// pattern segment "{name}" matches one path segment (any text up to the next
// "/") and hands it to the handler as a parameter. Static patterns are tried
// before patterns with parameters.
//
// Unmatched requests: a method outside the nine standard ones gets 405 without
// "Allow" whatever the path; a path that matches no pattern gets 404 "404 page
// not found"; a path registered only for other methods gets 405 with one
// "Allow" line per registered method, in registration order. HEAD is an
// ordinary method: GET routes do not answer it.
//
// Layers wrap the dispatch; the first one added is the outermost. Register
// everything before serving; afterwards serve() only reads and may be called
// from many threads at once.
#ifndef KESTRIX_HELMGATE_ROUTER_H_
#define KESTRIX_HELMGATE_ROUTER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helmgate/http.h"

namespace kestrix::helmgate {

using Handler = std::function<void(Request&, Response&)>;
// A layer receives the next handler inward and returns the handler to use.
using Layer = std::function<Handler(Handler next)>;

class Router {
 public:
  Router();
  // The layers refer to the router itself: it stays where it was made.
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Adds a layer inside the ones added before.
  void use(const Layer& layer);
  // Registers `handler` for `method` on `pattern` ("/v1/proposals/{id}/approve").
  void handle(std::string_view method, std::string_view pattern, Handler handler);

  // Runs the request through the layers and the matching handler.
  void serve(Request& req, Response& res) const { chain_(req, res); }

  // True for the nine standard methods (GET, HEAD, POST, PUT, PATCH, DELETE,
  // CONNECT, OPTIONS, TRACE).
  static bool standardMethod(std::string_view method);

 private:
  struct Route {
    std::string method;
    Handler handler;
  };
  struct Pattern {
    std::vector<std::string> segments;  // "{name}" for a parameter
    bool hasParams = false;
    std::vector<Route> routes;
  };

  void dispatch(Request& req, Response& res) const;
  // Matches `path` against `p`; fills req's parameters when `req` is given.
  static bool matches(const Pattern& p, std::string_view path, Request* req);
  void rebuild();

  std::vector<Pattern> patterns_;
  std::vector<Layer> layers_;
  Handler chain_;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_ROUTER_H_
