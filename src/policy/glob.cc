#include "policy/glob.h"

#include <unistr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::policy {
namespace {

// Characters are UTF-8 code points; a byte that does not start a valid
// sequence becomes a unit of its own above the Unicode range, so it equals only
// itself.
using Unit = std::uint32_t;
constexpr Unit kSlash = '/';

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    ucs4_t uc;
    int len = u8_mbtoucr(&uc, p, left);
    if (len > 0) {
      out.push_back(uc);
    } else {
      out.push_back(0x110000u + *p);
      len = 1;
    }
    p += len;
    left -= static_cast<size_t>(len);
  }
  return out;
}

struct Range {
  Unit lo, hi;
};

// One element of a pattern before "**" is resolved.
struct Token {
  enum Kind { kChar, kAny, kSet, kStar, kDoubleStar } kind;
  Unit ch = 0;               // kChar
  bool negated = false;      // kSet
  std::vector<Range> set{};  // kSet
};

bool is_char(const std::vector<Token>& t, size_t i, Unit c) {
  return i < t.size() && t[i].kind == Token::kChar && t[i].ch == c;
}

// Splits the pattern into tokens; nullopt when it does not compile.
std::optional<std::vector<Token>> tokenize(const std::vector<Unit>& p) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < p.size()) {
    Unit c = p[i];
    if (c == '*') {
      size_t run = 0;
      while (i < p.size() && p[i] == '*') ++i, ++run;
      if (run >= 3) return std::nullopt;
      out.push_back(Token{run == 1 ? Token::kStar : Token::kDoubleStar});
      continue;
    }
    if (c == '?') {
      out.push_back(Token{Token::kAny});
      ++i;
      continue;
    }
    if (c != '[') {
      out.push_back(Token{Token::kChar, c});
      ++i;
      continue;
    }
    Token set{Token::kSet};
    size_t j = i + 1;
    if (j < p.size() && p[j] == '!') {
      set.negated = true;
      ++j;
    }
    // A "]" right after the opening (or "[!") is a member, not the close.
    size_t first = j;
    while (j < p.size() && (p[j] != ']' || j == first)) {
      if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
        set.set.push_back(Range{p[j], p[j + 2]});  // lo > hi holds nothing
        j += 3;
      } else {
        set.set.push_back(Range{p[j], p[j]});
        ++j;
      }
    }
    if (j >= p.size()) return std::nullopt;  // no closing "]"
    out.push_back(std::move(set));
    i = j + 1;
  }
  return out;
}

// The matcher is a nondeterministic automaton walked breadth-first: the set of
// live states advances one character at a time, so a match costs at most
// (states x path length) steps whatever the pattern — no backtracking.
struct State {
  enum Consume { kNone, kChar, kAny, kSet } consume = kNone;
  Unit ch = 0;                // kChar
  bool negated = false;       // kSet
  std::vector<Range> set{};   // kSet
  bool loop_any = false;      // consuming any character stays here
  std::vector<size_t> eps{};  // empty moves; always to later states
};

class Automaton {
 public:
  // nullopt when the pattern does not compile.
  static std::optional<Automaton> compile(std::string_view pattern);
  bool matches(const std::vector<Unit>& path) const;

 private:
  std::vector<State> states_;  // the last one accepts
};

std::optional<Automaton> Automaton::compile(std::string_view pattern) {
  auto tokens = tokenize(decode(pattern));
  if (!tokens) return std::nullopt;
  std::vector<Token>& t = *tokens;

  // "**" must fill a whole segment.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Token::kDoubleStar) continue;
    bool starts_segment = i == 0 || is_char(t, i - 1, kSlash);
    bool ends_segment = i + 1 == t.size() || is_char(t, i + 1, kSlash);
    if (!starts_segment || !ends_segment) return std::nullopt;
  }
  // "**/**" acts as one "**".
  for (size_t i = 0; i < t.size(); ++i) {
    while (t[i].kind == Token::kDoubleStar && is_char(t, i + 1, kSlash) && i + 2 < t.size() &&
           t[i + 2].kind == Token::kDoubleStar) {
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(i + 1),
              t.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
  }

  Automaton a;
  std::vector<State>& s = a.states_;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    switch (tok.kind) {
      case Token::kChar:
        s.push_back(State{.consume = State::kChar, .ch = tok.ch});
        break;
      case Token::kAny:
        s.push_back(State{.consume = State::kAny});
        break;
      case Token::kSet:
        s.push_back(State{.consume = State::kSet, .negated = tok.negated, .set = tok.set});
        break;
      case Token::kStar:
        s.push_back(State{.loop_any = true, .eps = {s.size() + 1}});
        break;
      case Token::kDoubleStar:
        if (i + 1 == t.size()) {
          // Alone or last: any run of characters.
          s.push_back(State{.loop_any = true, .eps = {s.size() + 1}});
        } else {
          // Followed by "/": nothing, or any run ending in "/"; the rest of the
          // pattern then starts at the path's start or right after a "/".
          size_t entry = s.size();
          s.push_back(State{.eps = {entry + 1, entry + 2}});
          s.push_back(State{.consume = State::kChar, .ch = kSlash, .loop_any = true});
          ++i;  // the "/" is consumed by the loop state
        }
        break;
    }
  }
  s.push_back(State{});  // accepting
  return a;
}

bool Automaton::matches(const std::vector<Unit>& path) const {
  const size_t n = states_.size();
  std::vector<char> cur(n, 0), next(n, 0);
  auto close = [&](std::vector<char>& live) {
    for (size_t j = 0; j < n; ++j) {
      if (!live[j]) continue;
      for (size_t e : states_[j].eps) live[e] = 1;
    }
  };
  cur[0] = 1;
  close(cur);
  for (Unit c : path) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t j = 0; j + 1 < n; ++j) {
      if (!cur[j]) continue;
      const State& st = states_[j];
      if (st.loop_any) next[j] = any = 1;
      bool step = false;
      switch (st.consume) {
        case State::kNone:
          break;
        case State::kChar:
          step = c == st.ch;
          break;
        case State::kAny:
          step = true;
          break;
        case State::kSet: {
          bool in = false;
          for (const Range& r : st.set) {
            if (r.lo <= c && c <= r.hi) {
              in = true;
              break;
            }
          }
          step = in != st.negated;
          break;
        }
      }
      if (step) next[j + 1] = any = 1;
    }
    if (!any) return false;
    close(next);
    cur.swap(next);
  }
  return cur[n - 1] != 0;
}

}  // namespace

bool path_matches(std::string_view pattern, std::string_view path) {
  if (pattern == path) return true;
  std::string full(pattern);
  if (!full.empty() && full.back() == '/') full += "**";
  auto automaton = Automaton::compile(full);
  return automaton && automaton->matches(decode(path));
}

}  // namespace kestrix::policy
