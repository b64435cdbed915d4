// The texts a scan searches besides the body itself, so that a secret that is
// Base64-encoded or wrapped over several lines is found too.
//
// Both take time linear in the body's size and allocate one result string.
// Stateless and thread-safe.
#ifndef KESTRIX_DLP_CANDIDATES_H_
#define KESTRIX_DLP_CANDIDATES_H_

#include <string>
#include <string_view>

namespace kestrix::dlp {

// Every standalone word of `body` (split at Unicode white space) that is at
// least 24 bytes of the standard Base64 alphabet and "=", decodes strictly
// (padding required, leftover bits zero) and decodes to valid UTF-8: the
// decoded texts in order, each followed by one NUL byte.
//
// The NUL keeps the words apart: no pattern of the table can match a NUL, so
// a match in the result lies inside one decoded word, and searching the
// result is the same as searching each word alone — without a search call
// per word.
std::string decoded_words(std::string_view body);

// The lines of `body` (split at "\n"; a "\r" before it is part of the break)
// with Unicode white space trimmed from both ends, concatenated with nothing
// between them. Only removes bytes, so it differs from the body exactly when
// it is shorter.
std::string rejoined_lines(std::string_view body);

}  // namespace kestrix::dlp

#endif  // KESTRIX_DLP_CANDIDATES_H_
