// Error is the value every fallible operation of kestrix returns (inside a
// std::expected). It holds one message and, optionally, the error that caused
// it, so a caller can print the whole chain of causes.
//
// Errors are immutable values; copies share their cause chain. Safe to use from
// any thread.
#ifndef KESTRIX_COMMON_ERROR_H_
#define KESTRIX_COMMON_ERROR_H_

#include <memory>
#include <string>
#include <vector>

namespace kestrix {

class Error {
 public:
  // An error with no cause.
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error whose underlying cause is `cause`.
  Error(std::string message, Error cause)
      : message_(std::move(message)),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The error from the operating system's errno value: its description, no cause.
  static Error from_errno(int errnum);

  const std::string& message() const { return message_; }
  // The underlying cause, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // Returns a new error with message `outer` whose cause is this error.
  Error context(std::string outer) const { return Error(std::move(outer), *this); }

  // The messages of the causes below this error, outermost first.
  std::vector<std::string> causes() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace kestrix

#endif  // KESTRIX_COMMON_ERROR_H_
