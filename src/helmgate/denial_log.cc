#include "helmgate/denial_log.h"

namespace kestrix::helmgate {

void DenialLog::push_back(const Denial& d) {
  // The element as it sits inside the array: one level deep.
  std::string element = denials_.empty() ? "[\n  " : ",\n  ";
  JsonOut out(element, 1);
  toJSON(out, d);
  element += "\n]\n";
  denials_.push_back(d);
  if (denials_.size() == 1) {
    listing_ = std::move(element);
  } else {
    listing_.resize(listing_.size() - 3);  // drop "\n]\n"
    listing_ += element;
  }
}

}  // namespace kestrix::helmgate
