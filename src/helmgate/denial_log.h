// DenialLog is the append-only list of denials. Its JSON listing (the answer
// of GET /v1/denials, in writeJSON's format) is kept rendered as the list
// grows, so listing many thousands of denials costs one copy under the
// store's lock instead of a fresh encoding. Guarded by the store's lock like
// the other collections.
#ifndef KESTRIX_HELMGATE_DENIAL_LOG_H_
#define KESTRIX_HELMGATE_DENIAL_LOG_H_

#include <string>
#include <vector>

#include "helmgate/records.h"

namespace kestrix::helmgate {

class DenialLog {
 public:
  // Appends `d` at the end.
  void push_back(const Denial& d);

  size_t size() const { return denials_.size(); }
  bool empty() const { return denials_.empty(); }
  std::vector<Denial>::const_iterator begin() const { return denials_.begin(); }
  std::vector<Denial>::const_iterator end() const { return denials_.end(); }
  const Denial& operator[](size_t i) const { return denials_[i]; }

  // All denials, oldest first, as writeJSON writes them: "[]\n" when empty.
  const std::string& listing() const { return listing_; }

 private:
  std::vector<Denial> denials_;
  std::string listing_ = "[]\n";
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_DENIAL_LOG_H_
