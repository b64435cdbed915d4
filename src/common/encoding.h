// Byte-to-text encodings on libsodium: standard and URL-safe Base64 (RFC 4648)
// and lower-case hexadecimal. Stateless; safe from any thread.
#ifndef KESTRIX_COMMON_ENCODING_H_
#define KESTRIX_COMMON_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// Standard alphabet ("+", "/"), padded with "=".
std::string base64_encode(std::string_view bytes);
// URL- and filename-safe alphabet ("-", "_"), no padding.
std::string base64url_encode_unpadded(std::string_view bytes);
// Strict standard Base64: the whole text, padding required, no white space,
// leftover bits zero. nullopt when the text is not exactly such an encoding.
std::optional<std::string> base64_decode_strict(std::string_view text);
// Two lower-case hexadecimal digits per byte, high digit first.
std::string hex_encode(std::string_view bytes);

}  // namespace kestrix

#endif  // KESTRIX_COMMON_ENCODING_H_
