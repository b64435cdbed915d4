// registerSetup adds the setup service's routes to the router, in this order:
//   GET /setup                  the setup page
//   GET /v1/setup/platform      {"arch", "os", "summary"} of this build
//   GET /v1/setup/credentials   (credentials.h)
//   POST /v1/setup/credentials  (credentials.h)
//   POST /v1/skills/scan        (skill_scan.h)
//   GET /v1/setup/protection    the protection state (protection.h)
//   POST /v1/setup/plugins      (plugins.h)
//   POST /v1/setup/agents       (agent_hooks.h)
//   POST /v1/setup/protect      (protect.h)
// GET /v1/plugins and GET /v1/sse-bypass/check belong to the service too but
// are registered by start-up in their own places of the route table.
//
// The handlers keep nothing in memory: each request reads the environment and
// the setup files afresh.
#ifndef KESTRIX_HELMGATE_SETUP_ROUTES_H_
#define KESTRIX_HELMGATE_SETUP_ROUTES_H_

#include "helmgate/router.h"

namespace kestrix::helmgate {

void registerSetup(Router& router);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_ROUTES_H_
