#include "dlp/base64_decode.h"

#include <array>
#include <cstdint>

namespace kestrix::dlp {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kValue = make_table();

std::uint32_t value(char c) { return kValue[static_cast<unsigned char>(c)]; }

}  // namespace

bool append_base64_decoded(std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  // Padding: "=" or "==" at the very end, nowhere else.
  const std::size_t pad = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
  const std::size_t start = out.size();
  out.resize(start + n / 4 * 3);
  char* dst = out.data() + start;
  const std::size_t full = pad == 0 ? n : n - 4;  // quads without padding
  std::uint32_t bad = 0;
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint32_t a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]),
                        d = value(text[i + 3]);
    bad |= a | b | c | d;  // kInvalid has bit 7 set; values are below 64
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    *dst++ = static_cast<char>(v >> 16);
    *dst++ = static_cast<char>(v >> 8);
    *dst++ = static_cast<char>(v);
  }
  if (pad > 0) {
    const std::size_t i = n - 4;
    const std::uint32_t a = value(text[i]), b = value(text[i + 1]);
    const std::uint32_t c = pad == 1 ? value(text[i + 2]) : 0;
    bad |= a | b | c;
    const std::uint32_t v = a << 18 | b << 12 | c << 6;
    // The bits below the last whole byte must be zero.
    if ((pad == 2 ? v & 0xFFFF : v & 0xFF) != 0) bad |= kInvalid;
    *dst++ = static_cast<char>(v >> 16);
    if (pad == 1) *dst++ = static_cast<char>(v >> 8);
  }
  if (bad & 0x80) {
    out.resize(start);
    return false;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

}  // namespace kestrix::dlp
