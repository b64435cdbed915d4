// The register of record over HTTP: boundaries, proposals and their
// decisions, denial reports and agent enrolment, all bound to one Store.
//
//   GET  /v1/boundaries              POST /v1/boundaries          {name, yaml}
//   POST /v1/proposals               {boundary_id, diff_yaml, expires_at?}
//   POST /v1/proposals/{id}/approve  POST /v1/proposals/{id}/reject
//   GET  /v1/proposals
//   POST /v1/denials                 {action, detail, agent_id}   GET /v1/denials
//   POST /v1/agents/enroll           {name, hostname}             GET /v1/agents
//
// Creating endpoints read the first JSON value of the body (readRecord) and
// answer 400 with the reader's message when it does not fit; the server sets
// id, times, version and status itself. Answers are composed under the store's
// lock and sent after it is released. Like every endpoint, a body above the
// server's cap (64 MiB, ServerLimits) is refused with 413 before it gets here.
#ifndef KESTRIX_HELMGATE_REGISTRY_H_
#define KESTRIX_HELMGATE_REGISTRY_H_

#include "helmgate/router.h"
#include "helmgate/store.h"

namespace kestrix::helmgate {

// Registers the ten endpoints above in that order; `store` must outlive the
// router.
void registerRegistry(Router& router, Store& store);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_REGISTRY_H_
