// The supervisor's failure report on standard error: "Error: " and the
// outermost message, then, when there are causes, a blank line, "Caused by:"
// and the causes, one per line (indented by four spaces when there is one,
// numbered from 0 in five right-aligned columns when there are several).
#ifndef KESTRIX_SUPERVISOR_ERROR_REPORT_H_
#define KESTRIX_SUPERVISOR_ERROR_REPORT_H_

#include <string>

#include "common/error.h"

namespace kestrix::supervisor {

// The whole report, ending with a line feed.
std::string format_error_report(const Error& error);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_ERROR_REPORT_H_
