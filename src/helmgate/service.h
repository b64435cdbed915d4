// The control plane's wiring: configuration from the environment, the layers
// and the route table. main() only calls these in order.
//
// Environment, read once at start:
//   ADDR     listen address, default "127.0.0.1:8080" (loopback: the API has
//            no login); ":8080" listens on every interface.
//   KEY_DIR  directory of cp.sk / cp.pk, default "artifacts/keys/helmgate".
// Relative paths are taken against the working directory, which is never
// changed: start the service from the directory holding bin/ and policy/.
#ifndef KESTRIX_HELMGATE_SERVICE_H_
#define KESTRIX_HELMGATE_SERVICE_H_

#include <string>

#include "helmgate/router.h"
#include "helmgate/store.h"

namespace kestrix::helmgate {

struct Config {
  std::string addr;
  std::string keyDir;
};

Config configFromEnv();

// Request log (outermost, on standard output, coloured on a terminal), then
// recovery, then the cross-origin / DNS-rebinding guard.
void installLayers(Router& router, bool loopbackOnly);

// The routes, in the order of the table: /healthz, /v1/plugins, the registry,
// the export, /v1/sse-bypass/check, the setup routes, the demonstration, "/"
// and "/console".
void registerRoutes(Router& router, Store& store);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SERVICE_H_
