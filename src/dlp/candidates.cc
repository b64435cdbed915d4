#include "dlp/candidates.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool is_base64_byte(char c) { return kBase64Byte[static_cast<unsigned char>(c)]; }

// Bit i is set when p[i] is a Base64 byte (letter, digit, "+", "/", "="), for
// the 64 bytes at p.
std::uint64_t base64_mask(const char* p) {
#if defined(__SSE2__)
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Signed compares: bytes from 0x80 up are negative and fail every range.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), lower));
    const __m128i slash_digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('/' - 1)),
                                              _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
    const __m128i plus_equals =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
    const __m128i any = _mm_or_si128(_mm_or_si128(letter, slash_digit), plus_equals);
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(any)))
            << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(is_base64_byte(p[i])) << i;
  return mask;
#endif
}

// Finds the maximal runs of at least kMinEncodedWord Base64 bytes, 64 bytes
// at a time: with one bit per byte, "the 24 bytes up to here are all Base64"
// takes five shift-and steps (runs of 2, 4, 8, 16, 24), each carrying the
// previous block's bits in. Runs that long are rare in text, so nearly every
// block is passed over without a branch taken.
template <typename OnRun>
void for_each_long_base64_run(std::string_view body, OnRun on_run) {
  static_assert(kMinEncodedWord == 24);
  const std::size_t n = body.size();
  std::array<std::uint64_t, 6> prev{};  // the previous block's levels
  char tail[64];
  // One more block than the body fills, so that a run ending with the body
  // is seen ending at the padding.
  for (std::size_t base = 0; base <= n; base += 64) {
    const char* p = body.data() + base;
    if (n - base < 64) {
      std::memset(tail, ' ', sizeof tail);
      if (n > base) std::memcpy(tail, p, n - base);
      p = tail;
    }
    std::array<std::uint64_t, 6> level;
    level[0] = base64_mask(p);
    constexpr int kShift[] = {1, 2, 4, 8, 8};
    for (int k = 0; k < 5; ++k) {
      const int s = kShift[k];
      level[k + 1] = level[k] & (level[k] << s | prev[k] >> (64 - s));
    }
    // A run of 24 or more ends just before a byte that is not Base64.
    std::uint64_t ends = ~level[0] & (level[5] << 1 | prev[5] >> 63);
    prev = level;
    while (ends != 0) {
      const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      std::size_t start = end - kMinEncodedWord;
      while (start > 0 && is_base64_byte(body[start - 1])) --start;
      on_run(start, end);
    }
  }
}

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
  // Decoded text is at most 3/4 of its word plus the NUL; reserving that
  // avoids copies as the result grows, and untouched pages cost nothing.
  std::string out;
  out.reserve(body.size() / 4 * 3 + body.size() / kMinEncodedWord + 1);
  // A word qualifies when the run is all of it: white space (or an end of the
  // body) on both sides.
  for_each_long_base64_run(body, [&](std::size_t start, std::size_t end) {
    if ((start == 0 || white_space_before(body, start) > 0) &&
        (end == body.size() || white_space_at(body, end) > 0)) {
      append_decoded(body.substr(start, end - start), out);
    }
  });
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
