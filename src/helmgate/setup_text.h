// Small text rules of the setup answers: trimming Unicode white space (as the
// agent-hook and credential answers need) and keeping the tail of a child's
// output. Stateless; any thread.
#ifndef KESTRIX_HELMGATE_SETUP_TEXT_H_
#define KESTRIX_HELMGATE_SETUP_TEXT_H_

#include <cstddef>
#include <string_view>

namespace kestrix::helmgate {

// `text` without leading and trailing Unicode White_Space.
std::string_view trimSpace(std::string_view text);

// The last `n` bytes of `text` (all of it when shorter). Counts bytes, so the
// cut may fall inside a multi-byte character; the JSON writer turns the broken
// bytes into U+FFFD.
std::string_view lastBytes(std::string_view text, std::size_t n);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_TEXT_H_
