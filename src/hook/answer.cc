/*
 * Writes the hook's answer for stdout as one compact JSON line ending in a newline. A deny uses
 * Gemini's flat form or the hookSpecificOutput form for the other agents; an allow is "{}" for
 * Gemini and nothing for the others.
 */
#include "hook/answer.h"

#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace kestrix::hook {

std::string deny_answer(Agent agent, std::string_view reason) {
  // ordered_json keeps insertion order, so keys come out exactly as listed, which callers and
  // tests compare byte for byte.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (agent == Agent::kGemini) {
    out["decision"] = "deny";
    out["reason"] = std::string(reason);
  } else {
    nlohmann::ordered_json specific = nlohmann::ordered_json::object();
    specific["hookEventName"] = "PreToolUse";
    specific["permissionDecision"] = "deny";
    specific["permissionDecisionReason"] = std::string(reason);
    out["hookSpecificOutput"] = std::move(specific);
  }
  return write_json(out, 0, JsonEscapes::kStandard) + "\n";
}

std::string allow_answer(Agent agent) {
  if (agent == Agent::kGemini) return "{}\n";
  return "";
}

}  // namespace kestrix::hook
