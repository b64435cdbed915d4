/*
 * Builds three router layers, each wrapping the next Handler. The logger times the inner handler
 * and writes one line afterwards. The recoverer catches anything thrown and replaces the answer
 * with a bare 500. The guard checks the Host, Sec-Fetch-Site and Origin headers before the inner
 * handler may run. Host and Origin are compared in a lower-case "host:port" form built by the
 * private helpers.
 */
#include "helmgate/layers.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>

#include "helmgate/answers.h"
#include "helmgate/fault.h"
#include "helmgate/log.h"

namespace kestrix::helmgate {
namespace {

constexpr std::string_view kReset = "\033[0m";

// Colours by status class: 404 falls below 500 and is yellow, and anything from 500 up is red.
std::string_view statusColor(unsigned status) {
  if (status < 200) return "\033[34;1m";  // blue
  if (status < 300) return "\033[32;1m";  // green
  if (status < 400) return "\033[36;1m";  // cyan
  if (status < 500) return "\033[33;1m";  // yellow
  return "\033[31;1m";                    // red
}

std::string_view elapsedColor(std::chrono::nanoseconds d) {
  if (d < std::chrono::milliseconds(500)) return "\033[32m";
  if (d < std::chrono::seconds(5)) return "\033[33m";
  return "\033[31m";
}

// Lowers each byte separately. The cast keeps bytes above 127 from reaching tolower as negative
// values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits "host:port" / "[v6]:port" / "host"; the port is "" when absent.
void splitHostPort(std::string_view hp, std::string_view& host, std::string_view& port) {
  if (hp.starts_with('[')) {
    // With brackets the host keeps them, so "[::1]:8080" gives "[::1]" and "8080". Without a
    // closing ']', the whole text is taken as the host.
    size_t close = hp.find(']');
    if (close == std::string_view::npos) {
      host = hp;
      port = {};
      return;
    }
    host = hp.substr(0, close + 1);
    std::string_view rest = hp.substr(close + 1);
    port = rest.starts_with(':') ? rest.substr(1) : std::string_view();
    return;
  }
  // Without brackets, a second colon means a bare IPv6 address such as "::1", which is kept whole
  // as the host with no port.
  size_t colon = hp.find(':');
  if (colon == std::string_view::npos || hp.find(':', colon + 1) != std::string_view::npos) {
    host = hp;
    port = {};
    return;
  }
  host = hp.substr(0, colon);
  port = hp.substr(colon + 1);
}

// "host:port" in lower case with the scheme's default port filled in.
std::string canonicalHostPort(std::string_view hp, std::string_view defaultPort) {
  std::string_view host, port;
  splitHostPort(hp, host, port);
  // For example, "LocalHost" with the default "80" gives "localhost:80".
  return lower(host) + ":" + std::string(port.empty() ? defaultPort : port);
}

// The host:port of an Origin header ("https://example.com:8443"); "" when the
// origin is opaque ("null") or not of the http(s) form.
std::string originHostPort(std::string_view origin) {
  std::string o = lower(origin);
  std::string_view v = o;
  std::string_view defaultPort;
  if (v.starts_with("http://")) {
    v.remove_prefix(7);
    defaultPort = "80";
  } else if (v.starts_with("https://")) {
    v.remove_prefix(8);
    defaultPort = "443";
  } else {
    return "";
  }
  if (v.empty() || v.find('/') != std::string_view::npos) return "";
  return canonicalHostPort(v, defaultPort);
}

}  // namespace

// Prints three decimals in the largest unit the value reaches: 12345ns becomes 12.345µs and 2500ms
// becomes 2.500s. A value under 1000ns prints whole.
std::string formatElapsed(std::chrono::nanoseconds d) {
  const long long ns = d.count();
  if (ns < 1000) return std::to_string(ns) + "ns";
  char buf[48];
  if (ns < 1000000) {
    std::snprintf(buf, sizeof buf, "%.3fµs", static_cast<double>(ns) / 1e3);
  } else if (ns < 1000000000) {
    std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(ns) / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ns) / 1e9);
  }
  return buf;
}

bool loopbackHost(std::string_view host) {
  if (lower(host) == "localhost") return true;
  if (host.starts_with('[') && host.ends_with(']')) {
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr a{};
    return inet_pton(AF_INET6, inner.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  // inet_pton takes only four dotted decimal parts, so hexadecimal or longer forms fail. The
  // address counts as loopback when its first octet, the top byte in host order, is 127.
  std::string s(host);
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

Layer requestLog(int fd, bool color) {
  return [fd, color](Handler next) -> Handler {
    return [fd, color, next = std::move(next)](Request& req, Response& res) {
      // The clock runs only around the inner handler, so building and writing this line is not
      // counted.
      const auto start = std::chrono::steady_clock::now();
      next(req, res);
      const auto elapsed = std::chrono::steady_clock::now() - start;

      std::string line = logPrefix();
      line += '"';
      line += req.method();
      line += " http://";
      line += req.header("Host");
      line += req.target();
      line += req.version() == 10 ? " HTTP/1.0\" from " : " HTTP/1.1\" from ";
      line += req.remote();
      line += " - ";
      char status[8];
      std::snprintf(status, sizeof status, "%03u", res.status());
      // An answer to HEAD carries no body on the wire.
      const size_t bytes = req.method() == "HEAD" ? 0 : res.body().size();
      if (color) line += statusColor(res.status());
      line += status;
      if (color) line += kReset;
      line += ' ';
      line += std::to_string(bytes);
      line += "B in ";
      if (color) line += elapsedColor(elapsed);
      line += formatElapsed(elapsed);
      if (color) line += kReset;
      line += '\n';
      writeLine(fd, line);
    };
  };
}

Layer recoverer() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& req, Response& res) {
      // Drops everything the failed handler put into the answer, headers and body alike, then sets
      // 500. The report goes to file descriptor 2.
      auto report = [&](std::string_view what, const std::string& trace) {
        std::string text = logPrefix();
        text += "panic serving ";
        text += req.method();
        text += ' ';
        text += req.target();
        text += ": ";
        text += what;
        text += '\n';
        text += trace;
        writeLine(2, text);
        res.reset();
        res.setStatus(500);
      };
      try {
        next(req, res);
      } catch (const Fault& f) {
        report(f.what(), f.trace());
      } catch (const std::exception& e) {
        report(e.what(), stackTrace());
      } catch (...) {
        report("unknown exception", stackTrace());
      }
    };
  };
}

Layer originGuard(bool loopbackOnly) {
  return [loopbackOnly](Handler next) -> Handler {
    return [loopbackOnly, next = std::move(next)](Request& req, Response& res) {
      // A request without a Host header skips the host check.
      if (loopbackOnly && req.hasHeader("Host")) {
        std::string_view host, port;
        splitHostPort(req.header("Host"), host, port);
        if (!loopbackHost(host)) {
          writeError(res, 403, "forbidden: host not allowed");
          return;
        }
      }
      const std::string_view m = req.method();
      // Only GET, HEAD and OPTIONS skip the checks below, so a cross-site GET or an OPTIONS
      // request with a foreign Origin still passes.
      if (m != "GET" && m != "HEAD" && m != "OPTIONS") {
        if (req.hasHeader("Sec-Fetch-Site")) {
          std::string site = lower(req.header("Sec-Fetch-Site"));
          if (site != "same-origin" && site != "none") {
            writeError(res, 403, "forbidden: cross-origin request");
            return;
          }
        }
        if (req.hasHeader("Origin")) {
          std::string origin = originHostPort(req.header("Origin"));
          if (origin.empty() || origin != canonicalHostPort(req.header("Host"), "80")) {
            writeError(res, 403, "forbidden: cross-origin request");
            return;
          }
        }
      }
      next(req, res);
    };
  };
}

}  // namespace kestrix::helmgate
