/*
 * Writes a failure answer: the given status and a JSON body holding the message with ok false.
 */
#include "helmgate/setup_answers.h"

#include "helmgate/answers.h"

namespace kestrix::helmgate {

void writeNotOK(Response& res, unsigned status, std::string_view message) {
  res.setStatus(status);
  writeJSON(res, nlohmann::json{{"message", message}, {"ok", false}});
}

}  // namespace kestrix::helmgate
