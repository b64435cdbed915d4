// POST /v1/export/sign: signs the JSON document in the body with the store's
// key and answers the envelope {key_mode, payload_b64, public_key_b64,
// signature_b64}. The body must be exactly one JSON value (400 with the
// reader's message otherwise, a number beyond the double range included); a
// document that cannot be encoded is answered 500 "sign failed". A secret key
// of the wrong length throws, which the recovery layer answers with 500.
// Documents up to the server's body cap (64 MiB, ServerLimits) are accepted;
// a larger body is refused with 413 before it gets here.
#ifndef KESTRIX_HELMGATE_EXPORT_H_
#define KESTRIX_HELMGATE_EXPORT_H_

#include "helmgate/router.h"
#include "helmgate/store.h"

namespace kestrix::helmgate {

void registerExport(Router& router, const Store& store);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_EXPORT_H_
