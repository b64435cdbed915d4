// Fault is the exception for a programming defect or a broken invariant (a key
// of the wrong length, say). It remembers the stack where it was thrown, so
// the recovery layer can report where the defect arose.
#ifndef KESTRIX_HELMGATE_FAULT_H_
#define KESTRIX_HELMGATE_FAULT_H_

#include <stdexcept>
#include <string>

namespace kestrix::helmgate {

class Fault : public std::logic_error {
 public:
  explicit Fault(const std::string& what);
  // The stack at the throw, one frame a line.
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

// The current stack, one frame a line, without the innermost `skip` frames.
std::string stackTrace(int skip = 1);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_FAULT_H_
