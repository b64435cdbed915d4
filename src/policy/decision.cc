/*
 * Implements the text forms of a verdict record and the two constructors every check uses. allow
 * and deny differ only in the verdict and the fixed reason string they set.
 */
#include "policy/decision.h"

#include "common/json_write.h"

namespace kestrix::policy {

std::string_view to_string(Decision d) { return d == Decision::Allow ? "allow" : "deny"; }

// Keys and separators are written literally, so only the four values go through JSON escaping.
std::string DecisionRecord::to_compact_json() const {
  std::string out = "{\"decision\":";
  append_json_string(out, to_string(decision));
  out += ",\"reason\":";
  append_json_string(out, reason);
  out += ",\"action\":";
  append_json_string(out, action);
  out += ",\"detail\":";
  append_json_string(out, detail);
  out += '}';
  return out;
}

DecisionRecord allow(std::string_view action, std::string_view detail) {
  return DecisionRecord{Decision::Allow, "policy_allow", std::string(action), std::string(detail)};
}

DecisionRecord deny(std::string_view action, std::string_view detail) {
  return DecisionRecord{Decision::Deny, "policy_deny", std::string(action), std::string(detail)};
}

}  // namespace kestrix::policy
