// The setup service's answer for a component that is missing, unverified or
// busy: `status` (424, 409) with the JSON object {"message": ..., "ok": false}
// written as writeJSON writes. Stateless; any thread.
#ifndef KESTRIX_HELMGATE_SETUP_ANSWERS_H_
#define KESTRIX_HELMGATE_SETUP_ANSWERS_H_

#include <string_view>

#include "helmgate/http.h"

namespace kestrix::helmgate {

void writeNotOK(Response& res, unsigned status, std::string_view message);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_ANSWERS_H_
