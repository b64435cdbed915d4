// POST /v1/setup/protect: installs the sandboxes (enforcement plugins) by
// running the bundle's installer,
//   bash scripts/install_enforcement_plugins.sh
// from the bundle root, with the service's environment unchanged, for at most
// 900 seconds. The request body is not read; the protection file is neither
// read nor written.
//
//   424  {"message": "Protection installer is not in this package. ...", "ok": false}
//   409  {"message": "Protection installer is already running.", "ok": false}
//        while another request's run is under way (one run at a time)
//   200  {"ok": exited with 0 within the limit, "output": the last 2000 bytes
//        of its combined output}
#ifndef KESTRIX_HELMGATE_PROTECT_H_
#define KESTRIX_HELMGATE_PROTECT_H_

#include "helmgate/http.h"

namespace kestrix::helmgate {

void postSetupProtect(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_PROTECT_H_
