// One HTTP GET on libcurl with an overall deadline, for the deployment gate.
//
// The deadline covers the whole exchange (name lookup, connecting, sending,
// the answer's headers and its body). Up to kMaxRedirects redirects are
// followed. Only http and https are spoken; an address without one of those
// schemes is refused before anything is sent. The proxy environment variables
// are honoured as libcurl reads them (http_proxy, HTTPS_PROXY, ALL_PROXY,
// no_proxy), except that loopback hosts are always reached directly.
//
// Call curl_global_init once before the first request; after that, requests
// may run on several threads at once.
#ifndef KESTRIX_TOLLGATE_HTTP_GET_H_
#define KESTRIX_TOLLGATE_HTTP_GET_H_

#include <chrono>
#include <expected>
#include <string>

#include "common/error.h"

namespace kestrix::tollgate {

inline constexpr long kMaxRedirects = 10;
// The answers the gate reads are a few dozen bytes; anything near this is not
// one of them and is not kept.
inline constexpr size_t kMaxBody = 1 << 20;

// An answer whose headers arrived.
struct HttpAnswer {
  long status = 0;
  std::string body;
  // False when the body did not arrive whole: the deadline passed, the
  // connection broke, or it was larger than kMaxBody.
  bool body_complete = true;
};

// Sends GET `url`. The error means no answer arrived (refused, not resolved,
// deadline passed before the headers, too many redirects, a bad address); its
// message reads `Get "<address>": <cause>`, where the address is the one that
// failed, with any password replaced by "***".
std::expected<HttpAnswer, Error> http_get(const std::string& url,
                                          std::chrono::milliseconds deadline);

// The no_proxy list to give libcurl: `user` (the environment's no_proxy, may
// be empty) merged with the loopback hosts. "*" stays "*".
std::string no_proxy_list(std::string_view user);

}  // namespace kestrix::tollgate

#endif  // KESTRIX_TOLLGATE_HTTP_GET_H_
