#include "dlp/candidates.h"

#include <array>
#include <cstring>

#include "common/file_io.h"
#include "dlp/base64_decode.h"
#include "dlp/white_space.h"

namespace kestrix::dlp {
namespace {

// Shorter words are too short to hide a credential worth decoding.
constexpr std::size_t kMinEncodedWord = 24;

constexpr std::array<bool, 256> make_base64_table() {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['+'] = t['/'] = t['='] = true;
  return t;
}
constexpr std::array<bool, 256> kBase64Byte = make_base64_table();

void append_decoded(std::string_view word, std::string& out) {
  const std::size_t start = out.size();
  if (!append_base64_decoded(word, out)) return;
  if (!is_valid_utf8(std::string_view(out).substr(start))) {
    out.resize(start);
    return;
  }
  out += '\0';
}

}  // namespace

std::string decoded_words(std::string_view body) {
  // A qualifying word is a maximal run of at least kMinEncodedWord Base64
  // bytes with white space (or an end of the body) on both sides. Runs that
  // long are rare in text, so look for them by probing the last byte of the
  // shortest possible run first and skip past it when it does not fit: most
  // bytes are never read. Each byte is read at most twice.
  std::string out;
  const std::size_t n = body.size();
  auto is_b64 = [&](std::size_t k) { return kBase64Byte[static_cast<unsigned char>(body[k])]; };
  std::size_t i = 0;      // a run may start here: body[i - 1] is not Base64
  std::size_t known = 0;  // body[i, known) are known to be Base64
  while (n - i >= kMinEncodedWord) {
    const std::size_t last = i + kMinEncodedWord - 1;
    std::size_t k = last + 1;
    while (k > known && is_b64(k - 1)) --k;
    if (k > known) {  // body[k - 1] is not Base64: no run covers it
      i = k;
      known = last + 1;
      continue;
    }
    std::size_t end = last + 1;
    while (end < n && is_b64(end)) ++end;
    if ((i == 0 || white_space_before(body, i) > 0) && (end == n || white_space_at(body, end) > 0)) {
      append_decoded(body.substr(i, end - i), out);
    }
    if (end == n) break;
    i = known = end + 1;  // body[end] is not Base64
  }
  return out;
}

std::string rejoined_lines(std::string_view body) {
  std::string out;
  out.reserve(body.size());  // pages are touched only as they are written
  const std::size_t n = body.size();
  std::size_t pos = 0;
  while (pos < n) {
    // White space here is the start of a line, or the end of one and what
    // follows: all of it goes, line breaks and blank lines included. ("\r"
    // and "\n" are white space themselves.)
    while (std::size_t ws = white_space_at(body, pos)) pos += ws;
    if (pos == n) break;
    const void* nl = std::memchr(body.data() + pos, '\n', n - pos);
    const std::size_t end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - body.data()) : n;
    std::size_t e = end;
    while (true) {
      const std::size_t ws = white_space_before(body, e);
      if (ws == 0 || e - ws <= pos) break;  // body[pos] is not white space
      e -= ws;
    }
    out.append(body.substr(pos, e - pos));
    pos = end;
  }
  return out;
}

}  // namespace kestrix::dlp
