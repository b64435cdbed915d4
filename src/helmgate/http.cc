/*
 * Implements Request and Response over Boost.Beast messages. A Request computes its routing path
 * once, at construction, and keeps router-set parameters percent-decoded in the order they were
 * set. It can also poll the client's socket without blocking to see whether the peer has gone. A
 * Response starts as an empty 200, and reset returns it to that state.
 */
#include "helmgate/http.h"

#include <poll.h>

namespace kestrix::helmgate {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `s`; text with a broken escape is returned unchanged.
std::string percentDecode(std::string_view s) {
  // Without a '%' there is nothing to decode.
  if (s.find('%') == std::string_view::npos) return std::string(s);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' needs two hex digits after it. "a%2" or "%zz" returns the whole input rather than a
    // partly decoded one.
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
      return std::string(s);
    }
    // For example "%2F" gives 2*16+15 = 47, a '/', so a decoded parameter can contain slashes.
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

std::string routingPath(std::string_view target) {
  // Absolute form ("http://host/path"): keep only the path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        boost::beast::iequals(target.substr(0, scheme.size()), scheme)) {
      target.remove_prefix(scheme.size());
      size_t slash = target.find_first_of("/?");
      if (slash == std::string_view::npos || target[slash] == '?') return "/";
      target.remove_prefix(slash);
      break;
    }
  }
  // The path is cut at the first '?' and is not percent-decoded here.
  return std::string(target.substr(0, target.find('?')));
}

}  // namespace

Request::Request(Message msg, std::string remote, int clientFd)
    : msg_(std::move(msg)), remote_(std::move(remote)), clientFd_(clientFd) {
  path_ = routingPath(msg_.target());
}

std::string_view Request::header(std::string_view name) const {
  auto it = msg_.find(name);
  return it == msg_.end() ? std::string_view() : it->value();
}

bool Request::hasHeader(std::string_view name) const { return msg_.find(name) != msg_.end(); }

std::string_view Request::param(std::string_view name) const {
  // A linear scan: if a name was set twice, the first value wins.
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

void Request::setParam(std::string name, std::string value) {
  // Only the value is decoded; the name is stored as given.
  params_.emplace_back(std::move(name), percentDecode(value));
}

bool Request::clientGone() const {
  if (clientFd_ < 0) return false;
  // A zero timeout makes this a non-blocking look. POLLHUP, POLLERR and POLLNVAL are reported even
  // though only POLLRDHUP is requested.
  pollfd p{clientFd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Response::Response() { msg_.result(200); }

void Response::setHeader(std::string_view name, std::string_view value) {
  msg_.set(name, value);
}

void Response::addHeader(std::string_view name, std::string_view value) {
  msg_.insert(name, value);
}

std::string_view Response::header(std::string_view name) const {
  auto it = msg_.find(name);
  return it == msg_.end() ? std::string_view() : it->value();
}

void Response::reset() {
  // A fresh message drops every header and the body. The closeAfter flag is not touched.
  msg_ = Message();
  msg_.result(200);
}

}  // namespace kestrix::helmgate
