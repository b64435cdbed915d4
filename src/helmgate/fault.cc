/*
 * Captures the call stack when a Fault is built, using backtrace and backtrace_symbols from
 * execinfo.h, and renders it one frame a line.
 */
#include "helmgate/fault.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace kestrix::helmgate {

// A skip of 2 drops the frames of stackTrace and of this constructor, so the trace starts at the
// code that built the Fault.
Fault::Fault(const std::string& what) : std::logic_error(what), trace_(stackTrace(2)) {}

std::string stackTrace(int skip) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // backtrace_symbols returns a single malloc'd block that holds the strings too, so one free
  // releases everything. If it fails, each frame prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  // At most 64 frames are captured, and skip counts from the innermost one.
  for (int i = skip; i < n; ++i) {
    out += "  ";
    out += names ? names.get()[i] : "?";
    out += '\n';
  }
  return out;
}

}  // namespace kestrix::helmgate
