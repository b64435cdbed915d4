/*
 * Splits a shell command line into simple commands without running or expanding anything, using a
 * hand-written tokenizer and recursive-descent Parser that write into one ParsedShell. parse_list
 * drives the loop: next_token yields words, operators, redirections and whole (( )) spans, and
 * read_word with its helpers recurses into parse_list for $( ), <( ) and >( ). Backquote text and
 * unquoted here-document bodies get a child Parser of their own. All parsers share the same
 * output, and a command is pushed only when it ends, so a substitution's commands land before the
 * command that holds it. Recursion depth is capped by kMaxDepth, and the first error message wins.
 */
#include "hook/shell_parse.h"

#include <cctype>
#include <optional>

namespace kestrix::hook {
namespace {

// Nesting of substitutions beyond this is refused rather than followed; it
// also bounds the recursion on hostile input.
constexpr int kMaxDepth = 32;

// kArith stands for a whole (( ... )) that has already been scanned; kEnd marks the end of the
// source and is also the default of a fresh Token.
enum class Tok { kWord, kOp, kRedir, kArith, kEnd };

// One lexical unit: op holds the operator text for kOp and kRedir, with a line end stored as "\n",
// and word is filled only for kWord.
struct Token {
  Tok kind = Tok::kEnd;
  std::string op;  // kOp, kRedir
  ShellWord word;  // kWord
};

// A here-document waiting for the end of its line: delimiter is the target word after quote
// removal, strip_tabs marks <<-, and expand is true when no part of the delimiter was quoted,
// which is when the body's substitutions are parsed.
struct Heredoc {
  std::string delimiter;
  bool strip_tabs = false;
  bool expand = false;
};

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Characters that end an unquoted word.
bool is_meta(char c) {
  // '#' is not listed, so "a#b" stays one word; a comment starts only where a token would start,
  // in skip_blanks.
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' ||
         c == ')' || c == '<' || c == '>';
}

// A reserved word counts only when spelled plainly: a quoted 'do' or an escaped \do stays an
// ordinary word.
bool is_reserved(const ShellWord& w, std::string_view name) {
  return w.literal && !w.quoted && w.text == name;
}

// One Parser walks one source text with a single cursor pos_. It follows $( ), (( )) and ${ } in
// place, with nest_ counting the open $( levels, while backquote text and here-document bodies get
// a child Parser whose depth_ carries the parent's depth and nesting.
class Parser {
 public:
  Parser(std::string_view src, ParsedShell& out, int depth) : s_(src), out_(out), depth_(depth) {}

  // Parses the whole source as a command list.
  bool parse_all() {
    // depth_ comes from the parent Parser, so a chain of backquotes or here-documents stops here
    // once it passes kMaxDepth.
    if (depth_ > kMaxDepth) return fail("the command nests substitutions too deeply");
    return parse_list(false);
  }

  // Scans an unquoted here-document body: only substitutions matter there.
  bool scan_heredoc_body() {
    if (depth_ > kMaxDepth) return fail("the command nests substitutions too deeply");
    ShellWord scratch;
    while (!at_end()) {
      char c = peek();
      if (c == '\\') {
        // A backslash skips the next character, so \$(x) in a body is text and not a substitution.
        pos_ += 2;
      } else if (c == '$') {
        if (!read_dollar(scratch, true)) return false;
      } else if (c == '`') {
        if (!read_backquote(scratch)) return false;
      } else {
        ++pos_;
      }
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Only the first message is kept: the innermost failure sets it, and the outer fail calls made
  // while unwinding, such as fail(sub.error()), leave it unchanged.
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  // Past the end peek yields '\0', so lookahead tests such as peek(1) == '(' are simply false
  // there and need no bounds check.
  char peek(size_t k = 0) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }

  // ---- command lists -------------------------------------------------------

  // Reads commands up to the end of the source, or (until_paren) up to the ")"
  // that closes a command substitution, which it consumes.
  bool parse_list(bool until_paren) {
    int subshells = 0;       // open "(" of this list
    bool expect_cmd = true;  // the next word would be a command word
    // Set right after `time`, so that a following -p is dropped instead of becoming the command
    // word.
    bool skip_time_p = false;
    SimpleCommand cur;
    bool have_cur = false;

    // Pushes the command collected so far, if there is one, and starts an empty one; separators, )
    // and the end of the source call it.
    auto flush = [&] {
      if (have_cur) out_.commands.push_back(std::move(cur));
      cur = SimpleCommand{};
      have_cur = false;
    };

    for (;;) {
      Token t;
      // cmd_pos is true only when no command word is held yet and one may start, so "((" opens
      // arithmetic there and is two parentheses elsewhere.
      if (!next_token(t, expect_cmd && !have_cur)) return false;
      switch (t.kind) {
        case Tok::kEnd:
          // At the end of the source, an open $( or ( is an error; it is never closed implicitly.
          if (until_paren) return fail("a command substitution $( is not closed");
          if (subshells > 0) return fail("a parenthesis ( is not closed");
          flush();
          return true;

        case Tok::kArith:
          // (( expression )): its substitutions were parsed while scanning.
          expect_cmd = false;
          break;

        // A redirection and its target are consumed without touching have_cur or expect_cmd, so in
        // "2>/dev/null ls" the word ls still takes command position.
        case Tok::kRedir: {
          Token target;
          if (!next_token(target, false)) return false;
          if (target.kind != Tok::kWord) return fail("a redirection " + t.op + " has no target");
          // Here-document delimiters are queued, and their bodies are read at the next newline
          // token; for <<'EOF' the word text is EOF with quoted set, so expand is false.
          if (t.op == "<<" || t.op == "<<-") {
            pending_.push_back(Heredoc{target.word.text, t.op == "<<-", !target.word.quoted});
          }
          break;
        }

        case Tok::kOp:
          if (t.op == ")") {
            // A ) ends the current command and then closes an open ( of this list if there is one,
            // else the $( that started this parse_list call; otherwise it is an error.
            flush();
            if (subshells > 0) {
              --subshells;
              expect_cmd = false;
              break;
            }
            if (until_paren) return true;
            return fail("a parenthesis ) has no matching (");
          }
          if (t.op == "(") {
            // A word followed by ( is taken as the start of NAME ( ); in "ls (x)" the token after
            // ( is x rather than ), so the line is refused.
            if (have_cur) {
              // name ( ) compound-command: a function definition.
              if (cur.words.size() != 1 || !cur.assignments.empty() || !cur.words[0].literal) {
                return fail("a parenthesis ( stands where the shell does not allow one");
              }
              Token close;
              if (!next_token(close, false)) return false;
              if (close.kind != Tok::kOp || close.op != ")") {
                return fail("a parenthesis ( stands where the shell does not allow one");
              }
              // repeats is set because a defined function can be called more than once.
              out_.functions.insert(cur.words[0].text);
              out_.repeats = true;
              cur = SimpleCommand{};
              have_cur = false;
              expect_cmd = true;
              break;
            }
            // A subshell ( may only stand where a command could start, so "(a)(b)" fails at the
            // second (.
            if (!expect_cmd) return fail("a parenthesis ( stands where the shell does not allow one");
            ++subshells;
            break;
          }
          // These terminators occur only in `case`, which the parser refuses.
          if (t.op == ";;" || t.op == ";&" || t.op == ";;&") {
            return fail("`case` is not supported; write the commands without it");
          }
          // ; & && || | |& and line ends separate commands.
          flush();
          // Every listed separator is treated alike: the next word starts a new command, which is
          // why a | b and a && b give the same two commands.
          expect_cmd = true;
          skip_time_p = false;
          break;

        case Tok::kWord: {
          ShellWord& w = t.word;
          if (have_cur) {
            // Assignments count only before the first word: in "A=1 ls B=2", B=2 is an argument of
            // ls.
            if (cur.words.empty() && is_assignment(w)) {
              cur.assignments.push_back(std::move(w));
            } else {
              cur.words.push_back(std::move(w));
            }
            break;
          }
          // When there is no current command and expect_cmd is false, as after fi, done, } or ), a
          // word is an error, so "fi ls" fails here.
          if (!expect_cmd) return fail("the word `" + w.text + "` stands where the shell does not allow one");
          if (skip_time_p && is_reserved(w, "-p")) {
            skip_time_p = false;
            break;
          }
          skip_time_p = false;
          // handle_reserved returns false both for ordinary words and on error; error_ tells the
          // two apart.
          if (!handle_reserved(w, expect_cmd, skip_time_p)) {
            if (!error_.empty()) return false;
            if (is_assignment(w)) {
              cur.assignments.push_back(std::move(w));
            } else {
              cur.words.push_back(std::move(w));
            }
            have_cur = true;
          }
          break;
        }
      }
    }
  }

  // Handles a reserved word in command position; false when `w` is none (or
  // on error, with error_ set).
  bool handle_reserved(const ShellWord& w, bool& expect_cmd, bool& skip_time_p) {
    // Only an unquoted literal word in command position can be reserved. Words such as then and do
    // let a command follow, while fi, done and } end a construct, so only an operator may come
    // after them.
    if (!w.literal || w.quoted) return false;
    const std::string& k = w.text;
    // while and until, like for, select and both function forms, set repeats because their body
    // may run again.
    if (k == "while" || k == "until") out_.repeats = true;
    if (k == "if" || k == "then" || k == "else" || k == "elif" || k == "do" || k == "while" ||
        k == "until" || k == "{" || k == "!") {
      expect_cmd = true;
      return true;
    }
    if (k == "time") {
      expect_cmd = true;
      skip_time_p = true;
      return true;
    }
    if (k == "fi" || k == "done" || k == "}") {
      expect_cmd = false;
      return true;
    }
    // fail records the message and handle_reserved still returns false; the caller then sees
    // error_ set.
    if (k == "case" || k == "esac") {
      fail("`case` is not supported; write the commands without it");
      return false;
    }
    if (k == "coproc") {
      fail("`coproc` is not supported");
      return false;
    }
    if (k == "for" || k == "select") {
      out_.repeats = true;
      return parse_for(expect_cmd);
    }
    if (k == "function") return parse_function_keyword(expect_cmd);
    if (k == "[[") return skip_conditional(expect_cmd);
    return false;
  }

  // for NAME [in WORDS...] ; do ...   or   for (( ... )) ; do ...
  bool parse_for(bool& expect_cmd) {
    Token t;
    // This token is read in command position, so "for ((" yields one kArith token whose
    // substitutions scan_arith has already parsed.
    if (!next_token(t, true)) return false;
    if (t.kind == Tok::kArith) {
      expect_cmd = true;
      return true;
    }
    if (t.kind != Tok::kWord) return fail("`for` is not followed by a variable name");
    if (!next_token(t, false)) return false;
    // The `in` list is read word by word until ; or a newline. The words are discarded, but
    // reading them parsed any $( ) inside, which is how "for f in a $(git ls-files) c" records git
    // ls-files.
    if (t.kind == Tok::kWord && is_reserved(t.word, "in")) {
      for (;;) {
        if (!next_token(t, false)) return false;
        if (t.kind == Tok::kWord) continue;  // the list; its substitutions are parsed
        if (t.kind == Tok::kOp && (t.op == ";" || t.op == "\n")) break;
        return fail("the word list of `for` does not end with ; or a new line");
      }
    } else if (t.kind == Tok::kWord && is_reserved(t.word, "do")) {
      // for NAME do ...
    } else if (!(t.kind == Tok::kOp && (t.op == ";" || t.op == "\n"))) {
      // Anything else after the name, such as an operator, is refused; "for ; do" already fails
      // above because ; is not a word.
      return fail("`for` is not followed by `in`, `do`, ; or a new line");
    }
    expect_cmd = true;
    return true;
  }

  // function NAME [()] compound-command
  bool parse_function_keyword(bool& expect_cmd) {
    Token t;
    if (!next_token(t, false)) return false;
    // The name must be a literal word; it is recorded as a function, and repeats is set just as
    // for NAME ( ).
    if (t.kind != Tok::kWord || !t.word.literal) return fail("`function` is not followed by a name");
    out_.functions.insert(t.word.text);
    out_.repeats = true;
    if (!next_token(t, false)) return false;
    if (t.kind == Tok::kOp && t.op == "(") {
      if (!next_token(t, false)) return false;
      if (t.kind != Tok::kOp || t.op != ")") return fail("`function` has a malformed ( )");
    } else {
      // Without (), the token just read is the body's first token. It is pushed back so that
      // parse_list reads it next, for example the { in "function g { ls; }".
      pushed_ = std::move(t);
    }
    expect_cmd = true;
    return true;
  }

  // [[ ... ]]: a test, no program; substitutions inside were parsed by the lexer.
  bool skip_conditional(bool& expect_cmd) {
    // Tokens are read and dropped up to an unquoted ]], operators and redirection signs inside
    // included, so an && within the test does not split commands; substitutions in its words were
    // parsed while those words were read.
    for (;;) {
      Token t;
      if (!next_token(t, false)) return false;
      if (t.kind == Tok::kEnd) return fail("a test [[ is not closed with ]]");
      if (t.kind == Tok::kWord && is_reserved(t.word, "]]")) break;
    }
    // After ]] only an operator may follow, as after fi.
    expect_cmd = false;
    return true;
  }

  // ---- tokens --------------------------------------------------------------

  void skip_blanks() {
    // Skips blanks, backslash-newline pairs and comments. A comment stops before its newline, so
    // the newline token still ends the command and starts the here-documents.
    for (;;) {
      char c = peek();
      if (is_blank(c)) {
        ++pos_;
      } else if (c == '\\' && peek(1) == '\n') {
        pos_ += 2;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  bool next_token(Token& t, bool cmd_pos) {
    // A token pushed back by parse_function_keyword is returned before anything new is read.
    if (pushed_) {
      t = std::move(*pushed_);
      pushed_.reset();
      return true;
    }
    skip_blanks();
    t = Token{};
    // At the end, t is left as the default kEnd token.
    if (at_end()) return true;
    char c = peek();
    auto op = [&](Tok kind, std::string text) {
      t.kind = kind;
      t.op = std::move(text);
      pos_ += t.op.size();
      return true;
    };
    if (c == '\n') {
      op(Tok::kOp, "\n");
      // The newline is consumed first, so the queued here-document bodies are read from the start
      // of the next line.
      return read_heredocs();
    }
    if (cmd_pos && c == '(' && peek(1) == '(') {
      pos_ += 2;
      if (!scan_arith()) return false;
      t.kind = Tok::kArith;
      return true;
    }
    if (c == '(' || c == ')') return op(Tok::kOp, std::string(1, c));
    if (c == ';') {
      // Longer operators are tested first: ";;&" before ";;", and both before ";&" and ";".
      if (peek(1) == ';') return op(Tok::kOp, peek(2) == '&' ? ";;&" : ";;");
      if (peek(1) == '&') return op(Tok::kOp, ";&");
      return op(Tok::kOp, ";");
    }
    if (c == '&') {
      if (peek(1) == '&') return op(Tok::kOp, "&&");
      if (peek(1) == '>') return op(Tok::kRedir, peek(2) == '>' ? "&>>" : "&>");
      return op(Tok::kOp, "&");
    }
    if (c == '|') {
      if (peek(1) == '|') return op(Tok::kOp, "||");
      if (peek(1) == '&') return op(Tok::kOp, "|&");
      return op(Tok::kOp, "|");
    }
    // <( and >( are left to read_word, which treats them as process substitutions.
    if (c == '<' && peek(1) != '(') {
      if (peek(1) == '<') {
        if (peek(2) == '<') return op(Tok::kRedir, "<<<");
        if (peek(2) == '-') return op(Tok::kRedir, "<<-");
        return op(Tok::kRedir, "<<");
      }
      if (peek(1) == '&') return op(Tok::kRedir, "<&");
      if (peek(1) == '>') return op(Tok::kRedir, "<>");
      return op(Tok::kRedir, "<");
    }
    if (c == '>' && peek(1) != '(') {
      if (peek(1) == '>') return op(Tok::kRedir, ">>");
      if (peek(1) == '&') return op(Tok::kRedir, ">&");
      if (peek(1) == '|') return op(Tok::kRedir, ">|");
      return op(Tok::kRedir, ">");
    }
    t.kind = Tok::kWord;
    if (!read_word(t.word)) return false;
    // A file-descriptor number right before a redirection ("2>") is part of it.
    if (!t.word.quoted && !t.word.text.empty() &&
        t.word.text.find_first_not_of("0123456789") == std::string::npos &&
        (peek() == '<' || peek() == '>') && peek(1) != '(') {
      return next_token(t, cmd_pos);
    }
    return true;
  }

  // Reads the bodies of the here-documents whose operators stood on the line
  // that just ended.
  bool read_heredocs() {
    // Takes the whole queue, so here-documents opened on a later line start a new one; bodies are
    // read one after another in operator order, as with "<<A <<B".
    std::vector<Heredoc> docs = std::move(pending_);
    pending_.clear();
    for (const Heredoc& d : docs) {
      std::string body;
      while (!at_end()) {
        // The source is read line by line from pos_, and pos_ moves past each line, the delimiter
        // line included.
        size_t eol = s_.find('\n', pos_);
        std::string_view line = s_.substr(pos_, eol == std::string_view::npos ? std::string_view::npos : eol - pos_);
        pos_ = eol == std::string_view::npos ? s_.size() : eol + 1;
        std::string_view cmp = line;
        // With <<- the leading tabs are removed both from the line compared with the delimiter and
        // from the body text, so a line "\tEOF" ends a <<-"EOF" document.
        if (d.strip_tabs) {
          while (!cmp.empty() && cmp.front() == '\t') cmp.remove_prefix(1);
        }
        // If the source ends before a delimiter line, the loop stops, the body is whatever was
        // left, and no error is raised.
        if (cmp == d.delimiter) break;
        body.append(cmp);
        body += '\n';
      }
      if (d.expand) {
        // The collected body is scanned by a child Parser one level deeper, which writes the
        // commands of its substitutions into the same output.
        Parser sub(body, out_, depth_ + 1);
        if (!sub.scan_heredoc_body()) return fail(sub.error());
      }
    }
    return true;
  }

  // ---- words ---------------------------------------------------------------

  bool read_word(ShellWord& w) {
    const size_t start = pos_;
    // name_ok stays true while the text read so far could be a shell NAME, for the NAME= and
    // NAME+= checks below; any quoting, escape or expansion clears it.
    bool name_ok = true;   // text so far is an unquoted shell name
    bool eq_seen = false;
    bool brace_open = false;
    bool brace_list = false;
    bool bracket_open = false;
    while (!at_end()) {
      char c = peek();
      // For <(...) or >(...) inside a word, nested_list parses the commands up to the matching ),
      // and the raw text is kept in the word.
      if ((c == '<' || c == '>') && peek(1) == '(') {
        // Process substitution: its commands run.
        size_t from = pos_;
        pos_ += 2;
        if (!nested_list()) return false;
        w.text.append(s_.substr(from, pos_ - from));
        w.literal = false;
        name_ok = false;
        continue;
      }
      if (is_meta(c)) break;
      switch (c) {
        case '\\':
          // A backslash-newline vanishes and does not mark the word as quoted.
          if (peek(1) == '\n') {
            pos_ += 2;
            continue;
          }
          // A backslash that ends the source is kept as a plain character.
          if (pos_ + 1 >= s_.size()) {
            w.text += '\\';
            ++pos_;
          } else {
            w.text += peek(1);
            pos_ += 2;
          }
          w.quoted = true;
          name_ok = false;
          continue;
        // Single-quoted text is copied verbatim up to the next ', with no escapes inside.
        case '\'': {
          size_t close = s_.find('\'', pos_ + 1);
          if (close == std::string_view::npos) return fail("a single quote ' is not closed");
          w.text.append(s_.substr(pos_ + 1, close - pos_ - 1));
          pos_ = close + 1;
          w.quoted = true;
          name_ok = false;
          continue;
        }
        case '"':
          if (!read_dquoted(w)) return false;
          name_ok = false;
          continue;
        case '$':
          if (!read_dollar(w, false)) return false;
          name_ok = false;
          continue;
        case '`':
          if (!read_backquote(w)) return false;
          name_ok = false;
          continue;
        case '*':
        case '?':
          w.literal = false;
          break;
        case '[':
          bracket_open = true;  // a glob only when a "]" follows: "[" alone is the test command
          break;
        case ']':
          if (bracket_open) w.literal = false;
          break;
        // A { makes the word an expansion only once a , or .. follows and then a } appears: {a,b}
        // and {1..3} are not literal, while {} is.
        case '{':
          brace_open = true;
          break;
        case ',':
          if (brace_open) brace_list = true;
          break;
        case '.':
          if (brace_open && peek(1) == '.') brace_list = true;
          break;
        case '}':
          if (brace_list) w.literal = false;
          break;
        case '~':
          // Only a ~ that is the very first source character sets tilde, so '~'/x, which starts
          // with a quote, does not.
          if (pos_ == start) w.tilde = true;
          break;
        case '=':
          // The first = after a valid NAME makes an assignment: for FOO=1 the text is FOO when =
          // is reached, so assign_eq is 3. A leading =, or one after quoting, stays plain text.
          if (!eq_seen && name_ok && pos_ > start) {
            eq_seen = true;
            w.assign_eq = w.text.size();
            w.text += '=';
            ++pos_;
            // NAME=( starts an array, whose elements are parsed for substitutions.
            if (peek() == '(') {
              if (!read_array(w)) return false;
            }
            name_ok = false;
            continue;
          }
          break;
        case '+':
          // For PATH+=:/x the text becomes PATH+=, and assign_eq is 5, the index of the = after
          // the +.
          if (!eq_seen && name_ok && pos_ > start && peek(1) == '=') {
            eq_seen = true;
            w.text += "+=";
            w.assign_eq = w.text.size() - 1;
            pos_ += 2;
            if (peek() == '(') {
              if (!read_array(w)) return false;
            }
            name_ok = false;
            continue;
          }
          break;
        default:
          break;
      }
      // The first character must start a name and later ones must continue it, so 1A=x is not an
      // assignment.
      if (!eq_seen && name_ok) {
        name_ok = (pos_ == start) ? is_name_start(c) : is_name_char(c);
      }
      w.text += c;
      ++pos_;
    }
    // A word that consumed no character is refused, which also keeps the token loop from standing
    // still.
    if (pos_ == start) return fail("unexpected character in the command");
    return true;
  }

  // Text is collected up to the closing quote, with $ and backquote still expanding; quoted is set
  // even for an empty "" word.
  bool read_dquoted(ShellWord& w) {
    ++pos_;  // the opening quote
    w.quoted = true;
    for (;;) {
      if (at_end()) return fail("a double quote \" is not closed");
      char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Here a backslash escapes only $, backquote, double quote, backslash and newline; before
      // any other character it stays in the text, so \a keeps both characters.
      if (c == '\\') {
        char n = peek(1);
        if (n == '\n') {
          pos_ += 2;
        } else if (n == '$' || n == '`' || n == '"' || n == '\\') {
          w.text += n;
          pos_ += 2;
        } else {
          w.text += '\\';
          ++pos_;
        }
        continue;
      }
      if (c == '$') {
        if (!read_dollar(w, true)) return false;
        continue;
      }
      if (c == '`') {
        if (!read_backquote(w)) return false;
        continue;
      }
      w.text += c;
      ++pos_;
    }
  }

  // At a "$": parameter, arithmetic and command substitution, $'...' and $"...".
  bool read_dollar(ShellWord& w, bool in_dquote) {
    // The word keeps the raw source of the expansion from the $ onward and is marked not literal;
    // only a lone $ leaves it literal.
    const size_t from = pos_;
    ++pos_;
    char c = peek();
    // $(( is arithmetic and $( is a command list; "$((ls) )" is therefore arithmetic and fails at
    // ") ", because a ) at depth 0 must be followed by another ).
    if (c == '(') {
      if (peek(1) == '(') {
        pos_ += 2;
        if (!scan_arith()) return false;
      } else {
        ++pos_;
        if (!nested_list()) return false;
      }
    } else if (c == '{') {
      ++pos_;
      if (!scan_braced()) return false;
    } else if (!in_dquote && c == '\'') {
      ++pos_;
      for (;;) {
        if (at_end()) return fail("a quote $' is not closed");
        if (peek() == '\\') {
          pos_ += 2;
          continue;
        }
        if (peek() == '\'') {
          ++pos_;
          break;
        }
        ++pos_;
      }
    } else if (!in_dquote && c == '"') {
      ShellWord scratch;
      if (!read_dquoted(scratch)) return false;
    } else if (is_name_start(c)) {
      while (is_name_char(peek())) ++pos_;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '@' || c == '*' || c == '#' ||
               c == '?' || c == '$' || c == '!' || c == '-') {
      ++pos_;
    } else {
      w.text += '$';  // a lone dollar sign is itself
      return true;
    }
    w.text.append(s_.substr(from, pos_ - from));
    w.literal = false;
    return true;
  }

  // After "$(": the commands up to the matching ")".
  bool nested_list() {
    // nest_ counts the open $( ), <( ) and >( ) levels in this Parser, and together with depth_ it
    // bounds the recursion: 200 nested $( fail at the 33rd.
    if (++nest_ + depth_ > kMaxDepth) return fail("the command nests substitutions too deeply");
    bool ok = parse_list(true);
    --nest_;
    return ok;
  }

  // After "((" or "$((": up to the matching "))", following substitutions.
  bool scan_arith() {
    // depth counts the unmatched ( inside the expression, and at depth 0 a ) must be followed by a
    // second one. Substitutions and double quotes inside are followed; single quotes are not.
    int depth = 0;
    ShellWord scratch;
    for (;;) {
      if (at_end()) return fail("an arithmetic (( is not closed");
      char c = peek();
      if (c == '(') {
        ++depth;
        ++pos_;
      } else if (c == ')') {
        if (depth == 0) {
          if (peek(1) != ')') return fail("an arithmetic (( is not closed with ))");
          pos_ += 2;
          return true;
        }
        --depth;
        ++pos_;
      } else if (c == '\\') {
        pos_ += 2;
      } else if (c == '$') {
        if (!read_dollar(scratch, true)) return false;
      } else if (c == '`') {
        if (!read_backquote(scratch)) return false;
      } else if (c == '"') {
        if (!read_dquoted(scratch)) return false;
      } else {
        ++pos_;
      }
    }
  }

  // After "${": up to the matching "}". Single quotes are not taken as quoting
  // here (inside double quotes they are not), so no substitution is missed.
  bool scan_braced() {
    // depth starts at 1 for the opening {, and bare inner braces raise it, while an inner ${...}
    // is consumed by its own read_dollar call.
    int depth = 1;
    ShellWord scratch;
    for (;;) {
      if (at_end()) return fail("a parameter ${ is not closed");
      char c = peek();
      if (c == '}') {
        ++pos_;
        if (--depth == 0) return true;
      } else if (c == '{') {
        ++depth;
        ++pos_;
      } else if (c == '\\') {
        pos_ += 2;
      } else if (c == '$') {
        if (!read_dollar(scratch, true)) return false;
      } else if (c == '`') {
        if (!read_backquote(scratch)) return false;
      } else if (c == '"') {
        if (!read_dquoted(scratch)) return false;
      } else {
        ++pos_;
      }
    }
  }

  // A `...` substitution: its text, unescaped, is parsed as commands.
  bool read_backquote(ShellWord& w) {
    const size_t from = pos_;
    ++pos_;
    std::string inner;
    for (;;) {
      if (at_end()) return fail("a backquote ` is not closed");
      char c = peek();
      if (c == '`') {
        ++pos_;
        break;
      }
      if (c == '\\' && (peek(1) == '$' || peek(1) == '`' || peek(1) == '\\')) {
        inner += peek(1);
        pos_ += 2;
        continue;
      }
      inner += c;
      ++pos_;
    }
    // The child's depth adds this parser's open $( levels, so $( and backquotes nested in each
    // other share the one bound.
    Parser sub(inner, out_, depth_ + nest_ + 1);
    if (!sub.parse_all()) return fail(sub.error());
    w.text.append(s_.substr(from, pos_ - from));
    w.literal = false;
    return true;
  }

  // NAME=( ... ): an array's words, whose substitutions run.
  bool read_array(ShellWord& w) {
    // Elements are read as words only for their substitutions; blanks, newlines and # comments
    // between them are skipped, and the array's raw source is appended to the assignment word.
    const size_t from = pos_;
    ++pos_;  // "("
    for (;;) {
      while (is_blank(peek()) || peek() == '\n') ++pos_;
      if (at_end()) return fail("an array ( is not closed");
      if (peek() == ')') {
        ++pos_;
        break;
      }
      if (peek() == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
        continue;
      }
      ShellWord element;
      // An operator between elements, as in a=(x;y), is refused.
      if (is_meta(peek())) return fail("an array ( holds an operator");
      if (!read_word(element)) return false;
    }
    w.text.append(s_.substr(from, pos_ - from));
    return true;
  }

  // s_ is only a view, so the caller's text, a backquote's text or a here-document body must
  // outlive the Parser; each child Parser lives only within the call that built its text.
  std::string_view s_;
  size_t pos_ = 0;
  ParsedShell& out_;
  int depth_ = 0;
  int nest_ = 0;
  // pending_ holds the here-documents opened on the current line, and pushed_ holds at most one
  // token of lookahead.
  std::vector<Heredoc> pending_;
  std::optional<Token> pushed_;
  std::string error_;
};

}  // namespace

// Each call gets a fresh output and depth 0; on failure the partial output is dropped and only the
// message is returned.
std::expected<ParsedShell, std::string> parse_shell(std::string_view text) {
  ParsedShell out;
  Parser p(text, out, 0);
  if (!p.parse_all()) return std::unexpected(p.error());
  return out;
}

// For PATH+=:/x the text before assign_eq is PATH+, and the trailing + is removed to give PATH; a
// word that is not an assignment gives an empty string.
std::string assignment_name(const ShellWord& word) {
  if (!is_assignment(word)) return "";
  std::string name = word.text.substr(0, word.assign_eq);
  if (!name.empty() && name.back() == '+') name.pop_back();
  return name;
}

}  // namespace kestrix::hook
