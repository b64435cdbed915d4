// kestrix-helmgate: the control plane. Configured by ADDR and KEY_DIR (see
// service.h); serves until the listener fails, then exits with status 1.
#include <signal.h>

#include <cstdlib>

#include "helmgate/log.h"
#include "helmgate/server.h"
#include "helmgate/service.h"

using namespace kestrix::helmgate;

int main() {
  // A client that leaves mid-answer must not end the service.
  ::signal(SIGPIPE, SIG_IGN);

  const Config config = configFromEnv();
  auto store = newStore(config.keyDir);
  if (!store) {
    logLine(store.error().message());
    return 1;
  }
  auto listener = Listener::open(config.addr);
  if (!listener) {
    logLine(listener.error().message());
    return 1;
  }
  static Router router;
  installLayers(router, listener->loopback());
  registerRoutes(router, **store);

  logLine("control plane listening on " + listener->address());
  static const ServerLimits limits;
  kestrix::Error failed = listener->serve(router, limits);
  logLine(failed.message());
  // Connection threads may still run: leave without tearing anything down.
  std::_Exit(1);
}
