#include "dlp/scanner.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <unictype.h>
#include <unistr.h>

#include <algorithm>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "common/file_io.h"

namespace kestrix::dlp {
namespace {

using Names = std::vector<std::string>;

const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";
const std::string kGithubToken = "ghp_" + std::string(36, 'a');

TEST(Patterns, HasTheFourNamedPatternsInOrder) {
  const std::vector<NamedPattern>& table = patterns();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].name, "aws_access_key");
  EXPECT_EQ(table[1].name, "generic_api_key");
  EXPECT_EQ(table[2].name, "private_key_header");
  EXPECT_EQ(table[3].name, "github_pat");
  for (const NamedPattern& p : table) {
    ASSERT_NE(p.re, nullptr);
    EXPECT_TRUE(p.re->ok()) << p.name;
  }
  EXPECT_EQ(&patterns(), &table);
}

TEST(Patterns, FirstUseFromSeveralThreadsBuildsOneTable) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const std::vector<NamedPattern>*> seen(kThreads);
  std::vector<DlpVerdict> verdicts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &patterns();
      verdicts[i] = scan_body("token: " + std::string(20, 'x'), true).verdict;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(verdicts[i], DlpVerdict::Deny);
  }
}

struct Case {
  const char* what;
  std::string body;
  Names findings;  // empty: Clean
};

void expect_scans(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const DlpResult r = scan_body(c.body, true);
    EXPECT_EQ(r.verdict, c.findings.empty() ? DlpVerdict::Clean : DlpVerdict::Deny) << c.what;
    EXPECT_EQ(r.findings, c.findings) << c.what;
  }
}

TEST(ScanBody, GenericApiKey) {
  const std::string v16 = "abcdefghij_-5678";
  const std::string v15 = "abcdefghij_-567";
  const Names generic = {"generic_api_key"};
  expect_scans({
      {"empty body", "", {}},
      {"16 characters", "api_key=" + v16, generic},
      {"15 characters", "api_key=" + v15, {}},
      {"15 then a stop", "api_key=" + v15 + ".x", {}},
      {"inside a longer word", "myapikey=" + v16 + "tail", generic},
      {"YAML style", "api-key: " + v16, generic},
      {"environment style", "API_KEY=" + v16, generic},
      {"JSON style", "{\"api_key\": \"" + v16 + "\"}", {}},
      {"quoted value", "secret = '" + v16 + "'", generic},
      {"two quotes", "secret=\"\"" + v16, {}},
      {"mixed case", "ToKeN:" + v16, generic},
      {"no separator", "token " + v16, {}},
      {"no-break space before the colon", "token\u00a0: " + v16, generic},
      {"other Unicode white space", "secret\u3000=\u2028\u0085\u205f\"" + v16, generic},
      {"white space not in the set", "token\u200b:" + v16, {}},  // zero-width space
      {"long s folds to s", "\u017fecret=" + v16, generic},
      {"Kelvin sign folds to k", "to\u212aen=" + v16, generic},
      {"API_\u212aEY", "API_\u212aEY=" + v16, generic},
      // The value is ASCII letters only: folding does not reach into it.
      {"long s in the value", "secret=" + v15 + "\u017f", {}},
      {"Kelvin sign in the value", "secret=" + v15 + "\u212a", {}},
  });
}

TEST(ScanBody, FixedPrefixPatterns) {
  expect_scans({
      {"access key", "id " + kAwsKey + " x", {"aws_access_key"}},
      {"access key with more after it", kAwsKey + "ABCDEFG", {"aws_access_key"}},
      {"access key one short", "AKIAIOSFODNN7EXAMPL", {}},
      {"access key in lower case", "akiaiosfodnn7example", {}},
      {"access key with a lower-case letter", "AKIAIOSFODNN7EXAMPLe", {}},
      {"GitHub token", "x" + kGithubToken, {"github_pat"}},
      {"GitHub token one short", "ghp_" + std::string(19, 'Z'), {}},
      {"GitHub token with underscore", "ghp_abcdefghij_klmnopqrstu", {}},
      {"PKCS #8 key", "-----BEGIN PRIVATE KEY-----", {"private_key_header"}},
      {"indented key", "  -----BEGIN PRIVATE KEY-----\n", {"private_key_header"}},
      {"RSA key", "-----BEGIN RSA PRIVATE KEY-----", {"private_key_header"}},
      {"EC key", "-----BEGIN EC PRIVATE KEY-----", {"private_key_header"}},
      {"OpenSSH key", "-----BEGIN OPENSSH PRIVATE KEY-----", {"private_key_header"}},
      {"encrypted key", "-----BEGIN ENCRYPTED PRIVATE KEY-----", {}},
      {"DSA key", "-----BEGIN DSA PRIVATE KEY-----", {}},
      {"two spaces", "-----BEGIN  PRIVATE KEY-----", {}},
      {"lower case", "-----begin private key-----", {}},
      {"certificate", "-----BEGIN CERTIFICATE-----", {}},
  });
}

TEST(ScanBody, SearchesDecodedWordsAndRejoinedLines) {
  const std::string encoded_key = base64_encode(kAwsKey);
  // "+" and "/" in the encoding, so that the URL-safe form differs.
  std::string url_safe = base64_encode(kAwsKey + "~~~");
  ASSERT_NE(url_safe.find('+'), std::string::npos);
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  expect_scans({
      {"key split over indented lines", "id:\n    AKIAIOSF\n    ODNN7EXAMPLE\n",
       {"aws_access_key"}},
      {"split with CRLF", "  ghp_abcdefghij\r\n  klmnopqrstuv\r\n", {"github_pat"}},
      {"split without indentation", "AKIAIOSF\nODNN7EXAMPLE", {"aws_access_key"}},
      {"split by blank lines", "AKIAIOSF\n \n\t\nODNN7EXAMPLE", {"aws_access_key"}},
      {"standalone Base64 word", "aws: " + encoded_key + "\n", {"aws_access_key"}},
      {"Base64 word with more text", base64_encode("key " + kAwsKey + " end"),
       {"aws_access_key"}},
      {"Base64 inside quotes", "\"" + encoded_key + "\"", {}},
      {"URL-safe alphabet", url_safe, {}},
      {"standard alphabet", base64_encode(kAwsKey + "~~~"), {"aws_access_key"}},
      {"decoded bytes not UTF-8", base64_encode(kAwsKey + "\xff"), {}},
      {"decoded text is not decoded again", base64_encode(base64_encode(kAwsKey)), {}},
      // Two words decoding to the halves of a key assignment stay apart.
      {"no match across decoded words",
       base64_encode("the settings hold token: ") + " " + base64_encode("abcdefghijklmnopqrstuvwx"),
       {}},
  });
}

TEST(ScanBody, ReportsEachNameOnceInByteOrder) {
  expect_scans({
      {"in the body and in a decoded word", kGithubToken + " " + base64_encode(kGithubToken),
       {"github_pat"}},
      {"in the body and the re-joined lines", " " + kAwsKey + "\n", {"aws_access_key"}},
      {"token before key", kGithubToken + " " + kAwsKey, {"aws_access_key", "github_pat"}},
      {"all four",
       "-----BEGIN RSA PRIVATE KEY-----\n" + kGithubToken + "\nsecret=" + std::string(16, 's') +
           "\n" + kAwsKey,
       {"aws_access_key", "generic_api_key", "github_pat", "private_key_header"}},
  });
}

// The scan written out step by step with no shortcut, white space from
// libunistring and decoding from libsodium: every text is a candidate and
// every pattern is searched in every candidate on its own.
Names reference_scan(const std::string& body) {
  auto is_space = [](ucs4_t c) { return uc_is_property_white_space(c); };
  auto at = [](const std::string& s, std::size_t i, ucs4_t* c) {
    return static_cast<std::size_t>(
        u8_mbtouc(c, reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i));
  };
  std::vector<std::string> candidates = {body};

  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < body.size();) {
    ucs4_t c;
    const std::size_t len = at(body, i, &c);
    if (is_space(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += body.substr(i, len);
    }
    i += len;
  }
  for (const std::string& w : words) {
    const bool alphabet = std::all_of(w.begin(), w.end(), [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/' || ch == '=';
    });
    if (w.size() < 24 || !alphabet) continue;
    if (auto decoded = base64_decode_strict(w); decoded && is_valid_utf8(*decoded)) {
      candidates.push_back(*decoded);
    }
  }

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t nl = body.find('\n', start);
    if (nl == std::string::npos) nl = body.size();
    std::string line = body.substr(start, nl - start);
    if (nl < body.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  std::string joined;
  for (const std::string& line : lines) {
    std::size_t b = 0, e = line.size();
    ucs4_t c;
    while (b < e && is_space((at(line, b, &c), c))) b += at(line, b, &c);
    while (e > b) {
      const uint8_t* base = reinterpret_cast<const uint8_t*>(line.data());
      const uint8_t* prev = u8_prev(&c, base + e, base);
      if (!is_space(c)) break;
      e = static_cast<std::size_t>(prev - base);
    }
    joined += line.substr(b, e - b);
  }
  if (joined != body) candidates.push_back(joined);

  Names names;
  for (const std::string& text : candidates) {
    for (const NamedPattern& p : patterns()) {
      if (RE2::PartialMatch(text, *p.re)) names.emplace_back(p.name);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Random bodies made of the pieces that matter: key words in their folded
// forms, separators, every kind of white space and line break, quotes,
// pieces of keys and tokens, whole and partial Base64 words.
TEST(ScanBody, AgreesWithTheStepByStepScanOnRandomBodies) {
  const std::vector<std::string> pieces = {
      "api_key", "API-KEY", "apikey", "\u017fecret", "to\u212aen", "token", "secret", ":",
      "=", " ", "\t", "\n", "\r\n", "\r", "\u00a0", "\u3000", "\u2028", "\u0085", "'",
      "\"", "abcdefgh", "ABCDEFGH", "01234567", "_-", "AKIA", "IOSFODNN", "7EXAMPLE",
      "ghp_", "aaaaaaaaaa", "-----BEGIN ", "RSA ", "PRIVATE KEY-----", "x", "\u00e9",
      "\u212a", "\u017f", "+", "/", "==", base64_encode(kAwsKey),
      base64_encode("token: abcdefghijklmnop"), base64_encode(kGithubToken),
      base64_encode(kAwsKey + "\xff"), base64_encode("AKIAIOSF"), base64_encode("ODNN7EXAMPLE"),
      base64_encode("-----BEGIN EC PRIVATE KEY-----"), base64_encode("secret=0123456789abcdef")};
  std::mt19937 rng(42);
  int denied = 0;
  constexpr int kBodies = 4000;
  for (int n = 0; n < kBodies; ++n) {
    std::string body;
    const std::size_t count = 1 + rng() % 40;
    for (std::size_t i = 0; i < count; ++i) body += pieces[rng() % pieces.size()];
    const Names want = reference_scan(body);
    const DlpResult got = scan_body(body, true);
    ASSERT_EQ(got.findings, want) << body;
    ASSERT_EQ(got.verdict, want.empty() ? DlpVerdict::Clean : DlpVerdict::Deny) << body;
    denied += !want.empty();
  }
  // Both outcomes are common, or the comparison proves little.
  EXPECT_GT(denied, kBodies / 10);
  EXPECT_LT(denied, kBodies * 9 / 10);
}

// Lines of ordinary text, cut to exactly `bytes` bytes.
std::string filler(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) out += "  the quick brown fox jumps over the lazy dog\n";
  out.resize(bytes);
  return out;
}

TEST(ScanBody, OnlyBodiesOverTheLimitWithNothingFoundAreUnknown) {
  const std::string at_limit = filler(kMaxVouchedBodyBytes);
  EXPECT_EQ(scan_body(at_limit, true).verdict, DlpVerdict::Clean);
  EXPECT_TRUE(scan_body(at_limit, true).findings.empty());

  const std::string over = filler(kMaxVouchedBodyBytes + 1);
  const DlpResult closed = scan_body(over, true);
  EXPECT_EQ(closed.verdict, DlpVerdict::Unknown);
  EXPECT_EQ(closed.findings, Names{"body_too_large_unscanned"});
  const DlpResult open = scan_body(over, false);
  EXPECT_EQ(open.verdict, DlpVerdict::Clean);
  EXPECT_TRUE(open.findings.empty());

  // The whole body is searched, up to its last bytes.
  std::string large = filler(9'000'000 - kGithubToken.size());
  large += kGithubToken;
  const DlpResult found = scan_body(large, true);
  EXPECT_EQ(found.verdict, DlpVerdict::Deny);
  EXPECT_EQ(found.findings, Names{"github_pat"});
}

}  // namespace
}  // namespace kestrix::dlp
