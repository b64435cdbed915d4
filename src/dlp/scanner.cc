#include "dlp/scanner.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dlp/candidates.h"
#include "dlp/white_space.h"

namespace kestrix::dlp {
namespace {

constexpr std::size_t kPatternCount = 4;

constexpr std::array<std::string_view, kPatternCount> kNames = {
    "aws_access_key", "generic_api_key", "private_key_header", "github_pat"};

std::string generic_api_key_expression() {
  const std::string ws(kWhiteSpaceClass);
  // (?i) folds the key words the Unicode way ("ſecret", "toKen" with the
  // Kelvin sign). The value's class is kept ASCII: under (?i) RE2 would also
  // let ſ and K stand in for s and k there.
  return "(?i)(api[_-]?key|secret|token)" + ws + "*[:=]" + ws +
         "*['\"]?(?-i:[A-Za-z0-9_\\-]){16,}";
}

// The expressions, index for index with kNames.
std::array<std::string, kPatternCount> sources() {
  return {"AKIA[A-Z0-9]{16}", generic_api_key_expression(),
          "-----BEGIN (RSA |EC |OPENSSH )?PRIVATE KEY-----", "ghp_[A-Za-z0-9]{20,}"};
}

RE2::Options options() {
  RE2::Options o;
  o.set_log_errors(false);  // failures are reported here, or handled
  return o;
}

[[noreturn]] void defect(std::string_view name, const std::string& error) {
  std::fprintf(stderr, "internal error: secret pattern %.*s does not compile: %s\n",
               static_cast<int>(name.size()), name.data(), error.c_str());
  std::abort();
}

// The four patterns one by one: the table that patterns() hands out and the
// scan's fallback. Built only when asked for; a scan needs only the set.
struct Table {
  std::array<std::unique_ptr<const RE2>, kPatternCount> compiled;
  std::vector<NamedPattern> named;
};

Table build_table() {
  const auto src = sources();
  Table table;
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    auto re = std::make_unique<const RE2>(src[i], options());
    if (!re->ok()) defect(kNames[i], re->error());
    table.named.push_back({kNames[i], re.get()});
    table.compiled[i] = std::move(re);
  }
  return table;
}

const Table& table() {
  // A function-local static is initialised exactly once, also when several
  // threads arrive first at the same time.
  static const Table t = build_table();
  return t;
}

// The same patterns, index for index, searched in one pass over a text: one
// automaton over all four beats four passes, and compiling it alone keeps the
// supervisor's check-net run short.
std::unique_ptr<RE2::Set> build_set() {
  const auto src = sources();
  auto set = std::make_unique<RE2::Set>(options(), RE2::UNANCHORED);
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    std::string error;
    if (set->Add(src[i], &error) != static_cast<int>(i)) defect(kNames[i], error);
  }
  if (!set->Compile()) defect("set", "out of memory");
  return set;
}

const RE2::Set& pattern_set() {
  static const std::unique_ptr<RE2::Set> set = build_set();
  return *set;
}

// Marks the patterns that match `text`; true once every pattern has matched,
// when no further candidate can change the result.
bool search(std::string_view text, std::array<bool, kPatternCount>& found) {
  std::vector<int> hits;
  RE2::Set::ErrorInfo info{};
  if (pattern_set().Match(text, &hits, &info)) {
    for (int i : hits) found[static_cast<std::size_t>(i)] = true;
  } else if (info.kind != RE2::Set::kNoError) {
    // The set's automaton ran out of memory on this text. A single pattern
    // then falls back to RE2's NFA, which is slower but still linear.
    for (std::size_t i = 0; i < kPatternCount; ++i) {
      if (!found[i]) found[i] = RE2::PartialMatch(text, *table().named[i].re);
    }
  }
  return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

}  // namespace

const std::vector<NamedPattern>& patterns() { return table().named; }

DlpResult scan_body(std::string_view body, bool fail_closed) {
  std::array<bool, kPatternCount> found{};
  // The re-joined lines are the body with white space removed at line ends
  // only. No match of the table loses anything there: the fixed patterns hold
  // no line break and no white space at their ends, and the generic one
  // allows any amount of white space where it allows some. So whatever
  // matches the body matches the re-joined text too, and when the two differ
  // only the re-joined text needs searching.
  bool done;
  {
    const std::string joined = rejoined_lines(body);
    done = search(joined.size() != body.size() ? std::string_view(joined) : body, found);
  }
  if (!done) {
    const std::string decoded = decoded_words(body);
    if (!decoded.empty()) search(decoded, found);
  }

  DlpResult result;
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    if (found[i]) result.findings.emplace_back(kNames[i]);
  }
  if (!result.findings.empty()) {
    std::sort(result.findings.begin(), result.findings.end());
    result.verdict = DlpVerdict::Deny;
  } else if (body.size() > kMaxVouchedBodyBytes && fail_closed) {
    result.verdict = DlpVerdict::Unknown;
    result.findings.emplace_back("body_too_large_unscanned");
  }
  return result;
}

}  // namespace kestrix::dlp
