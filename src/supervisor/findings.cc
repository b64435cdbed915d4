/*
 * Renders scanner findings as a bracketed list, each name quoted by append_json_string and joined
 * with a comma and a space.
 */
#include "supervisor/findings.h"

#include "common/json_write.h"

namespace kestrix::supervisor {

std::string format_findings(const std::vector<std::string>& findings) {
  std::string out = "[";
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, findings[i]);
  }
  out += ']';
  return out;
}

}  // namespace kestrix::supervisor
