// GET /v1/sse-bypass/check reports whether the signed-supervisor SSE bypass
// was verified outside the service: KESTRIX_SSE_BYPASS_OK is exactly "1", or
// the marker artifacts/sse-bypass.ok (relative to the working directory)
// exists, as any kind of file, a link only when its target exists.
//
//   200  {"mode": "lab_or_file_verified", "ok": true}
//   424  {"error": "sse_bypass_unverified", "message": "signed-supervisor SSE
//        bypass not verified — failed deployment", "ok": false}
//
// Both sources are read on every request. Stateless; any thread.
#ifndef KESTRIX_HELMGATE_SSE_BYPASS_H_
#define KESTRIX_HELMGATE_SSE_BYPASS_H_

#include "helmgate/http.h"

namespace kestrix::helmgate {

void getSSEBypassCheck(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SSE_BYPASS_H_
