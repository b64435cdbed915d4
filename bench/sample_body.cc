#include "sample_body.h"

#include <array>
#include <cstdint>
#include <random>

#include "common/encoding.h"

namespace kestrix::bench {
namespace {

constexpr std::array<std::string_view, 40> kWords = {
    "request", "response", "handler", "token_count", "retry",  "timeout", "buffer",
    "stream",  "payload",  "session", "user",        "config", "cache",   "index",
    "value",   "result",   "error",   "status",      "api",    "keys",    "secrets_dir",
    "tokens",  "module",   "import",  "return",      "async",  "await",   "const",
    "struct",  "résumé",   "naïve",   "—",           "offset", "length",  "window",
    "commit",  "branch",   "merge",   "deploy",      "metric"};

// `unit` repeated until at least `bytes` long.
std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Exactly `bytes` long: cut on a character boundary, then padded with spaces.
std::string fit(std::string out, std::size_t bytes) {
  if (out.size() > bytes) {
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  out.append(bytes - out.size(), ' ');
  return out;
}

class Text {
 public:
  explicit Text(std::uint32_t seed) : rng_(seed) {}
  std::size_t below(std::size_t n) { return rng_() % n; }
  std::string_view word() { return kWords[below(kWords.size())]; }
  std::string words(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += word();
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// JSON records and source code with varied indentation, the odd CRLF, a
// standalone Base64 blob and a certificate header, as a coding agent's
// requests hold them.
std::string clean_body(std::size_t bytes) {
  Text t(20240611);
  std::string out;
  out.reserve(bytes + 1024);
  out += "{\n  \"records\": [\n";
  while (out.size() < bytes) {
    switch (t.below(8)) {
      case 0:
      case 1:
      case 2:
        out += "    {\"id\": " + std::to_string(t.below(1000000)) + ", \"name\": \"" +
               std::string(t.word()) + "-" + std::to_string(t.below(10000)) +
               "\", \"path\": \"/srv/app/src/" + std::string(t.word()) + "/" +
               std::string(t.word()) + ".py\", \"updated\": \"2024-03-11T10:22:" +
               std::to_string(10 + t.below(50)) + "Z\", \"note\": \"" + t.words(6 + t.below(10)) +
               "\"},\n";
        break;
      case 3:
      case 4:
        out += std::string(2 * (1 + t.below(6)), ' ') + "if (" + std::string(t.word()) +
               ".size() > " + std::to_string(t.below(100)) + ") { return " +
               std::string(t.word()) + "(" + std::string(t.word()) + ", attempt + 1); }\n";
        break;
      case 5:
        out += "\t// " + t.words(4 + t.below(12)) + "\r\n";
        break;
      case 6: {
        std::string plain = t.words(5 + t.below(5));
        out += "      data: " + base64_encode(plain) + "\n";
        break;
      }
      default:
        if (t.below(50) == 0) {
          out += "-----BEGIN CERTIFICATE-----\n";
        } else {
          out += "    \"secret_ref\": \"vault:" + std::string(t.word()) +
                 "\", \"token_ttl\": " + std::to_string(t.below(3600)) + ",\n";
        }
        break;
    }
  }
  return fit(std::move(out), bytes);
}

}  // namespace

const std::vector<std::string_view>& sample_kinds() {
  static const std::vector<std::string_view> kinds = {
      "clean",          "token_run",      "api_key_prefixes", "near_miss_keys",
      "white_space",    "base64_words",   "one_line",         "one_base64_word",
      "prefix_runs"};
  return kinds;
}

std::optional<std::string> sample_body(std::string_view kind, std::size_t bytes) {
  if (kind == "clean") return clean_body(bytes);
  // One keyword after another, never followed by ":" or "=".
  if (kind == "token_run") return fit(repeat_to("tokenToKenSECRETapi_key", bytes), bytes);
  // Every position starts a key assignment whose value is cut short.
  if (kind == "api_key_prefixes") return fit(repeat_to("api_key=", bytes), bytes);
  // Full assignments one character short of a key.
  if (kind == "near_miss_keys")
    return fit(repeat_to("api-key: \u00a0'abcdefghijklmno secret=ABCDEFGHIJKLMNO;\n", bytes),
               bytes);
  // Long runs of ASCII and other Unicode white space, with a word now and then.
  if (kind == "white_space") {
    std::string unit(4000, ' ');
    unit += "\t\u00a0\u3000\u2028 \r\n \u2003";
    unit += std::string(4000, '\n');
    unit += "word";
    return fit(repeat_to(unit, bytes), bytes);
  }
  // Standalone words that all decode, each to clean text.
  if (kind == "base64_words") {
    Text t(7);
    std::string out;
    out.reserve(bytes + 64);
    while (out.size() < bytes) out += base64_encode(t.words(3 + t.below(4))) + " ";
    return fit(std::move(out), bytes);
  }
  // The clean body on a single line.
  if (kind == "one_line") {
    std::string out = clean_body(bytes);
    for (char& c : out) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
  }
  // A single Base64 word as long as the body (the last 4 bytes stay spaces).
  if (kind == "one_base64_word") {
    std::string plain = clean_body(bytes / 4 * 3 - 3);
    return fit(base64_encode(plain), bytes);
  }
  // The literal starts of the other patterns, over and over.
  if (kind == "prefix_runs")
    return fit(repeat_to("AKIAghp_-----BEGIN AKIAAKIA0123ghp_ghp_abc-----BEGIN RSA ", bytes),
               bytes);
  return std::nullopt;
}

}  // namespace kestrix::bench
