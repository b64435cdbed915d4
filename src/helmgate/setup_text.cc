#include "helmgate/setup_text.h"

#include "dlp/white_space.h"

namespace kestrix::helmgate {

std::string_view trimSpace(std::string_view text) {
  while (std::size_t n = dlp::white_space_at(text, 0)) text.remove_prefix(n);
  while (std::size_t n = dlp::white_space_before(text, text.size())) text.remove_suffix(n);
  return text;
}

std::string_view lastBytes(std::string_view text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

}  // namespace kestrix::helmgate
