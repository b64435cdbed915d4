// The router's layers.
//
// requestLog writes one line per answered request to `fd`:
//   2025/03/01 14:05:09 "GET http://host/path?q HTTP/1.1" from 127.0.0.1:5000 - 200 48B in 1.234ms
// with the status and the elapsed time coloured (ANSI) when `color` is set.
//
// recoverer turns an exception escaping the inner handlers into a 500 answer
// with an empty body and no headers of the failed handler; the exception and a
// stack trace go to standard error, never to the client.
//
// originGuard refuses cross-site writes and DNS rebinding with 403 (plain
// text): for every method but GET, HEAD and OPTIONS, a "Sec-Fetch-Site" other
// than "same-origin" or "none", or an "Origin" whose host:port differs from the
// "Host" header; and, when `loopbackOnly`, any request whose Host names
// something other than localhost, 127.0.0.0/8 or [::1]. Requests that carry
// none of these headers pass.
#ifndef KESTRIX_HELMGATE_LAYERS_H_
#define KESTRIX_HELMGATE_LAYERS_H_

#include <chrono>
#include <string>
#include <string_view>

#include "helmgate/router.h"

namespace kestrix::helmgate {

Layer requestLog(int fd, bool color);
Layer recoverer();
Layer originGuard(bool loopbackOnly);

// The elapsed-time text of the request log: "850ns", "12.345µs", "1.234ms", "2.500s".
std::string formatElapsed(std::chrono::nanoseconds d);

// Whether `host` (a Host header's host part, brackets kept for IPv6) names
// this machine's loopback: "localhost", 127.x.y.z or "[::1]".
bool loopbackHost(std::string_view host);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_LAYERS_H_
