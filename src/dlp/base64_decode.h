// Strict standard Base64 decoding for the scanner, which may decode megabytes
// of words per body. It accepts exactly what kestrix::base64_decode_strict
// accepts (the whole text, "=" padding required, leftover bits zero) but is
// table-driven and several times faster; libsodium's decoder runs in constant
// time, which keys need and scanned text does not.
//
// Stateless and thread-safe.
#ifndef KESTRIX_DLP_BASE64_DECODE_H_
#define KESTRIX_DLP_BASE64_DECODE_H_

#include <string>
#include <string_view>

namespace kestrix::dlp {

// Appends the bytes `text` encodes to `out` and returns true; returns false
// and leaves `out` as it was when `text` is not exactly one such encoding.
bool append_base64_decoded(std::string_view text, std::string& out);

}  // namespace kestrix::dlp

#endif  // KESTRIX_DLP_BASE64_DECODE_H_
