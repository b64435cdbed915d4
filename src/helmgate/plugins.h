// The enforcement plugins (sandboxes): which are available, and the user's
// choice not to install them.
//
// GET /v1/plugins          the plugin status file artifacts/plugins/status.json
//                          (relative to the working directory; produced outside
//                          the service) byte for byte as "application/json";
//                          when it cannot be read, {"default_enabled": true,
//                          "error": "status not probed yet", "plugins": []}.
// POST /v1/setup/plugins   {"install": bool}: records "plugins_declined" as its
//                          negation and answers the protection state. Nothing
//                          is installed here. 400 with the decoder's text for a
//                          bad body, 500 when the file cannot be written.
// Stateless apart from the protection file; safe from any thread.
#ifndef KESTRIX_HELMGATE_PLUGINS_H_
#define KESTRIX_HELMGATE_PLUGINS_H_

#include "helmgate/http.h"

namespace kestrix::helmgate {

void getPlugins(Request& req, Response& res);
void postSetupPlugins(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_PLUGINS_H_
