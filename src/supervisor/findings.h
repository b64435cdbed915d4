// How a list of scanner findings is written inside a decision's detail:
// ["a", "b"] (bracketed, comma and space, each name quoted); [] when empty.
#ifndef KESTRIX_SUPERVISOR_FINDINGS_H_
#define KESTRIX_SUPERVISOR_FINDINGS_H_

#include <string>
#include <vector>

namespace kestrix::supervisor {

std::string format_findings(const std::vector<std::string>& findings);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_FINDINGS_H_
