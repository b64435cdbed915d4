/*
 * Defines the two out-of-line Error members: building an error from errno and listing its cause
 * chain.
 */
#include "common/error.h"

#include <cstring>

namespace kestrix {

Error Error::from_errno(int errnum) { return Error(std::strerror(errnum)); }

std::vector<std::string> Error::causes() const {
  std::vector<std::string> out;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) out.push_back(e->message());
  return out;
}

}  // namespace kestrix
