// A DecisionRecord is the outcome of one check: a verdict and three texts that
// say why (reason), which kind of check gave it (action) and what was asked and
// which rule decided (detail). It is a plain value; callers may copy it and
// change its fields (a body scan may overrule an allowing network record).
#ifndef KESTRIX_POLICY_DECISION_H_
#define KESTRIX_POLICY_DECISION_H_

#include <string>
#include <string_view>

namespace kestrix::policy {

enum class Decision { Allow, Deny };

// "allow" or "deny".
std::string_view to_string(Decision d);

struct DecisionRecord {
  Decision decision = Decision::Deny;
  std::string reason;
  std::string action;
  std::string detail;

  // The signed form: {"decision":…,"reason":…,"action":…,"detail":…} in that
  // order, no white space, standard JSON escapes, no final line feed.
  std::string to_compact_json() const;
};

// A record with decision Allow and reason "policy_allow"; the texts are copied.
DecisionRecord allow(std::string_view action, std::string_view detail);
// A record with decision Deny and reason "policy_deny"; the texts are copied.
DecisionRecord deny(std::string_view action, std::string_view detail);

}  // namespace kestrix::policy

#endif  // KESTRIX_POLICY_DECISION_H_
