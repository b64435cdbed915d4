/*
 * Registers POST /v1/export/sign. The handler reads the body as exactly one JSON value with every
 * number as a double, has the store sign it, and answers the envelope's four fields as a JSON
 * object.
 */
#include "helmgate/export.h"

#include "helmgate/answers.h"
#include "helmgate/json_body.h"

namespace kestrix::helmgate {

void registerExport(Router& router, const Store& store) {
  router.handle("POST", "/v1/export/sign", [&store](Request& req, Response& res) {
    // kAsDoubles reads integers as doubles too, which is the number form exportPayload's canonical
    // encoding expects.
    auto doc = readJSON(req.body(), JsonExtent::kExactlyOne, JsonNumbers::kAsDoubles);
    if (!doc) return writeError(res, 400, doc.error().message());
    auto env = store.sign(*doc);
    if (!env) return writeError(res, 500, "sign failed");
    writeJSON(res, nlohmann::json{{"key_mode", env->key_mode},
                                  {"payload_b64", env->payload_b64},
                                  {"public_key_b64", env->public_key_b64},
                                  {"signature_b64", env->signature_b64}});
  });
}

}  // namespace kestrix::helmgate
