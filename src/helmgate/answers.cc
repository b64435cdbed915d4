#include "helmgate/answers.h"

#include <sodium.h>

#include "common/encoding.h"
#include "common/json_write.h"

namespace kestrix::helmgate {

void writeJSON(Response& res, const nlohmann::json& value) {
  res.setHeader("Content-Type", "application/json");
  std::string& body = res.body();
  body = write_json(value, 2, JsonEscapes::kHtmlSafe);
  body += '\n';
}

void writeJSONWith(Response& res, const std::function<void(JsonOut&)>& write) {
  res.setHeader("Content-Type", "application/json");
  std::string& body = res.body();
  body.clear();
  JsonOut out(body);
  write(out);
  body += '\n';
}

void writeJSONText(Response& res, std::string_view text) {
  res.setHeader("Content-Type", "application/json");
  res.body().assign(text);
}

void writeError(Response& res, unsigned status, std::string_view message) {
  res.setStatus(status);
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  std::string& body = res.body();
  body.assign(message);
  body += '\n';
}

std::string id() {
  unsigned char bytes[8];
  // libsodium's generator reads getrandom(2) and aborts the process rather
  // than hand out weak bytes, so there is no failure to report here.
  randombytes_buf(bytes, sizeof bytes);
  return base64url_encode_unpadded(
      std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace kestrix::helmgate
