/*
 * Builds the two JSON documents the supervisor prints: the signed decision document and the
 * one-line init-keys reply, each ending in a line feed.
 */
#include "supervisor/out_document.h"

#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace kestrix::supervisor {

std::string render_out(const policy::DecisionRecord& record, const sign::SignedEnvelope& env,
                       std::string_view timestamp) {
  // ordered_json keeps insertion order, so members appear exactly in the order they are assigned
  // below, with runtime last.
  nlohmann::ordered_json doc;
  doc["decision"] = policy::to_string(record.decision);
  doc["reason"] = record.reason;
  doc["action"] = record.action;
  doc["detail"] = record.detail;
  doc["signed"] = {
      {"payload_b64", env.payload_b64},
      {"signature_b64", env.signature_b64},
      {"public_key_b64", env.public_key_b64},
      {"key_mode", env.key_mode},
  };
  doc["timestamp"] = timestamp;
  doc["runtime"] = kRuntime;
  return write_json(doc, 2, JsonEscapes::kStandard) + "\n";
}

std::string render_init_keys(const sign::InstallKey& key) {
  nlohmann::ordered_json line = {
      {"ok", true}, {"mode", key.mode()}, {"verifying_key_hex", key.verifying_key_hex()}};
  return write_json(line, 0, JsonEscapes::kStandard) + "\n";
}

}  // namespace kestrix::supervisor
