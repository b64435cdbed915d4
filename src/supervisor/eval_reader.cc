/*
 * Turns an eval request's JSON text into an EvalReq by handling nlohmann's SAX events directly,
 * without building a DOM. CountingIterator feeds the parser and advances a byte counter shared
 * with EvalSax, which uses that counter to place errors by line and column. EvalSax keeps a stack
 * of Frames, one per open container, whose kind says what a value there means: the request, a
 * string list, the network list, one network request, or a Skip frame for discarded content. Each
 * event either fills part of the request or stops the parse through fail.
 */
#include "supervisor/eval_reader.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/json_write.h"

namespace kestrix::supervisor {
namespace {

// Containers nested deeper than this are refused: a hostile request must not
// exhaust the stack or the memory of the run.
constexpr size_t kMaxDepth = 128;

// Counts the bytes the parser has taken from the input, so that errors found
// while reading can name their line and column.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Every copy points at the same counter, so advances made through any copy the parser holds are
  // counted too.
  CountingIterator(const char* p, size_t* consumed) : p_(p), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Equality compares only positions, so first meets last exactly when the input is used up.
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  size_t* consumed_;
};

// Member names in declared order. A name's index is the field number used by key, slot_field and
// scalar, and also the element position in the array forms.
constexpr std::array<std::string_view, 4> kEvalFields = {"fs_reads", "fs_writes", "exec", "net"};
constexpr std::array<std::string_view, 6> kNetFields = {"host", "port",      "method",
                                                        "path", "git_write", "body"};
constexpr size_t kNetRequired = 3;  // an array form must reach `method`

// What a value looks like, for "invalid type: …" messages.
struct Seen {
  // Only the member matching kind holds the value. s points at the parser's own string and is read
  // only during the callback that produced it.
  enum class Kind { Null, Bool, Int, UInt, Float, String, Seq, Map } kind;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  const std::string* s = nullptr;

  std::string describe() const {
    switch (kind) {
      case Kind::Null: return "null";
      case Kind::Bool: return std::string("boolean `") + (b ? "true" : "false") + "`";
      case Kind::Int: return "integer `" + std::to_string(i) + "`";
      case Kind::UInt: return "integer `" + std::to_string(u) + "`";
      case Kind::Float: return "floating point `" + es_number(f) + "`";
      case Kind::String: return "string " + json_quote(*s);
      case Kind::Seq: return "sequence";
      case Kind::Map: return "map";
    }
    return "value";
  }
};

// Reads an EvalReq straight from the parser's events: only what the request
// holds is kept, unknown members are skipped without being stored, and the
// first error stops the parse with its position.
class EvalSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The Root frame stays at the bottom for the whole parse, because close runs only for a frame
  // that open pushed.
  EvalSax(std::string_view text, const size_t* consumed) : text_(text), consumed_(consumed) {
    frames_.push_back(Frame{Frame::Kind::Root});
  }

  bool null() override { return scalar(Seen{Seen::Kind::Null}); }
  bool boolean(bool v) override { return scalar(Seen{Seen::Kind::Bool, v}); }
  bool number_integer(number_integer_t v) override {
    Seen s{Seen::Kind::Int};
    s.i = v;
    return scalar(s, number_end());
  }
  bool number_unsigned(number_unsigned_t v) override {
    Seen s{Seen::Kind::UInt};
    s.u = v;
    return scalar(s, number_end());
  }
  bool number_float(number_float_t v, const string_t&) override {
    Seen s{Seen::Kind::Float};
    s.f = v;
    return scalar(s, number_end());
  }
  bool string(string_t& v) override {
    Seen s{Seen::Kind::String};
    s.s = &v;
    return scalar(s, *consumed_, &v);
  }
  bool binary(binary_t&) override { return fail("unexpected binary value", *consumed_); }

  bool start_object(std::size_t) override { return open(Seen::Kind::Map); }
  bool start_array(std::size_t) override { return open(Seen::Kind::Seq); }

  // Only EvalMap, NetMap and Skip frames can receive keys, since open pushes no other frame for an
  // object. field records which member the next value fills.
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (f.kind == Frame::Kind::Skip) return true;
    const size_t count = f.kind == Frame::Kind::EvalMap ? kEvalFields.size() : kNetFields.size();
    f.field = -1;
    for (size_t i = 0; i < count; ++i) {
      std::string_view name = f.kind == Frame::Kind::EvalMap ? kEvalFields[i] : kNetFields[i];
      if (k == name) f.field = static_cast<int>(i);
    }
    if (f.field < 0) return true;  // unknown members are ignored
    // A repeated known member fails at its key. For example, the second "fs_reads" in {"fs_reads":
    // [], "fs_reads": []} fails at column 27.
    if (f.seen[f.field]) return fail("duplicate field `" + k + "`", *consumed_);
    f.seen[f.field] = true;
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 2: <description>"; keep the description.
    std::string what = ex.what();
    // Erasing through ']' plus one drops the bracketed tag and the space after it. The next step
    // drops the parser's own position text, because fail appends one.
    if (what.starts_with("[json.exception.")) what.erase(0, what.find(']') + 2);
    if (what.starts_with("parse error") && what.find(": ") != std::string::npos) {
      what.erase(0, what.find(": ") + 2);
    }
    // Clamped to the text's length so the column never points past the end of the text.
    return fail(what, std::min(position, text_.size()));
  }

  const std::optional<Error>& error() const { return error_; }
  EvalReq& request() { return request_; }

 private:
  struct Frame {
    enum class Kind { Root, EvalMap, EvalSeq, Strings, NetList, NetMap, NetSeq, Skip } kind;
    int field = -1;                 // EvalMap/NetMap: the member being read
    size_t index = 0;               // EvalSeq/NetSeq: the next element
    std::array<bool, 6> seen{};     // EvalMap/NetMap: members already read
    std::vector<std::string>* strings = nullptr;  // Strings: where elements go
  };

  // The field a value in the current position fills: for the request's and
  // the network request's objects and arrays, the member's index; -1 for an
  // unknown member.
  int slot_field(Frame& f) {
    // Reading an array slot advances index, so it must run exactly once per element. open and
    // scalar each call it once, after their Skip, Strings, Root and NetList cases have returned.
    switch (f.kind) {
      case Frame::Kind::EvalMap:
      case Frame::Kind::NetMap:
        return f.field;
      case Frame::Kind::EvalSeq:
      case Frame::Kind::NetSeq:
        return static_cast<int>(f.index++);
      default:
        return -1;
    }
  }

  // What the current position expects, for type errors.
  static std::string expected(Frame::Kind kind, int field) {
    switch (kind) {
      case Frame::Kind::Root: return "struct EvalReq";
      case Frame::Kind::EvalMap:
      case Frame::Kind::EvalSeq: return "a sequence";
      case Frame::Kind::Strings: return "a string";
      case Frame::Kind::NetList: return "struct NetReq";
      case Frame::Kind::NetMap:
      case Frame::Kind::NetSeq:
        // Field 1 is port and field 4 is git_write; every other network member is a string.
        return field == 1 ? "u16" : field == 4 ? "a boolean" : "a string";
      case Frame::Kind::Skip: break;
    }
    return "a value";
  }

  bool type_error(const Seen& seen, Frame::Kind kind, int field, size_t pos) {
    return fail("invalid type: " + seen.describe() + ", expected " + expected(kind, field), pos);
  }

  // An array form longer than its record.
  bool too_long(const Frame& f) {
    const bool net = f.kind == Frame::Kind::NetSeq;
    // index has already moved past the extra element, so it counts the elements read: a fifth
    // element in an EvalReq array gives "invalid length 5".
    return fail("invalid length " + std::to_string(f.index) + ", expected struct " +
                    (net ? "NetReq with 6" : "EvalReq with 4") + " elements",
                *consumed_);
  }

  bool scalar(const Seen& seen, size_t pos = SIZE_MAX, std::string* str = nullptr) {
    if (pos == SIZE_MAX) pos = *consumed_;
    Frame& f = frames_.back();
    if (f.kind == Frame::Kind::Skip) return true;
    const Frame::Kind kind = f.kind;
    if (kind == Frame::Kind::Strings) {
      if (!str) return type_error(seen, kind, -1, pos);
      f.strings->push_back(std::move(*str));
      return true;
    }
    const int field = slot_field(f);
    if (kind == Frame::Kind::EvalSeq && field >= static_cast<int>(kEvalFields.size())) {
      return too_long(f);
    }
    if (kind == Frame::Kind::NetSeq && field >= static_cast<int>(kNetFields.size())) {
      return too_long(f);
    }
    // A scalar under an unknown member is dropped. A scalar where the request, a request member or
    // the network list expects a container is a type error.
    if ((kind == Frame::Kind::EvalMap || kind == Frame::Kind::NetMap) && field < 0) return true;
    if (kind != Frame::Kind::NetMap && kind != Frame::Kind::NetSeq) {
      return type_error(seen, kind, field, pos);
    }
    NetReq& net = request_.net.back();
    switch (field) {
      case 1: {  // port
        const bool is_int = seen.kind == Seen::Kind::Int || seen.kind == Seen::Kind::UInt;
        if (!is_int) return type_error(seen, kind, field, pos);
        // Negative integers arrive as Int and non-negative ones as UInt. Either must lie in
        // 0..65535, so -1 and 65536 fail as invalid values, not invalid types.
        const bool in_range = seen.kind == Seen::Kind::UInt
                                  ? seen.u <= 65535
                                  : (seen.i >= 0 && seen.i <= 65535);
        if (!in_range) return fail("invalid value: " + seen.describe() + ", expected u16", pos);
        net.port = static_cast<std::uint16_t>(seen.kind == Seen::Kind::UInt ? seen.u : seen.i);
        return true;
      }
      case 4:  // git_write
        if (seen.kind != Seen::Kind::Bool) return type_error(seen, kind, field, pos);
        net.git_write = seen.b;
        return true;
      default: {
        if (!str) return type_error(seen, kind, field, pos);
        std::string* target = field == 0   ? &net.host
                              : field == 2 ? &net.method
                              : field == 3 ? &net.path
                                           : &net.body;
        *target = std::move(*str);
        return true;
      }
    }
  }

  bool open(Seen::Kind container) {
    // frames_ holds Root plus one frame per open container, so at most 128 containers nest. The
    // 129th is refused, even inside discarded content.
    if (frames_.size() > kMaxDepth) return fail("recursion limit exceeded", *consumed_);
    const Seen seen{container};
    const size_t pos = *consumed_;
    Frame& f = frames_.back();
    const Frame::Kind kind = f.kind;
    // Inside discarded content every container still gets a Skip frame, so that its close pops the
    // matching frame.
    if (kind == Frame::Kind::Skip) {
      frames_.push_back(Frame{Frame::Kind::Skip});
      return true;
    }
    const bool map = container == Seen::Kind::Map;
    switch (kind) {
      case Frame::Kind::Root:
        frames_.push_back(Frame{map ? Frame::Kind::EvalMap : Frame::Kind::EvalSeq});
        return true;
      case Frame::Kind::Strings:
        return type_error(seen, kind, -1, pos);
      case Frame::Kind::NetList:
        // A new NetReq is appended when its container opens, so scalar and close work on
        // request_.net.back().
        request_.net.emplace_back();
        frames_.push_back(Frame{map ? Frame::Kind::NetMap : Frame::Kind::NetSeq});
        return true;
      default:
        break;
    }
    const int field = slot_field(f);
    if ((kind == Frame::Kind::EvalMap || kind == Frame::Kind::NetMap) && field < 0) {
      frames_.push_back(Frame{Frame::Kind::Skip});  // an unknown member's value
      return true;
    }
    if (kind == Frame::Kind::EvalSeq && field >= static_cast<int>(kEvalFields.size())) {
      return too_long(f);
    }
    if (kind == Frame::Kind::NetSeq && field >= static_cast<int>(kNetFields.size())) {
      return too_long(f);
    }
    // The request's members accept only arrays. Field 3 opens the network list; fields 0 to 2 open
    // a string list bound to fs_reads, fs_writes or exec.
    if ((kind == Frame::Kind::EvalMap || kind == Frame::Kind::EvalSeq) && !map) {
      if (field == 3) {
        frames_.push_back(Frame{Frame::Kind::NetList});
      } else {
        Frame strings{Frame::Kind::Strings};
        strings.strings = field == 0   ? &request_.fs_reads
                          : field == 1 ? &request_.fs_writes
                                       : &request_.exec;
        frames_.push_back(strings);
      }
      return true;
    }
    return type_error(seen, kind, field, pos);
  }

  bool close() {
    // Copied rather than referenced, because pop_back destroys the frame that is checked
    // afterwards.
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.kind == Frame::Kind::NetMap) {
      for (size_t required : {size_t{0}, size_t{2}}) {
        if (!f.seen[required]) {
          return fail("missing field `" + std::string(kNetFields[required]) + "`", *consumed_);
        }
      }
    }
    // A network array shorter than three elements lacks method; for example, ["h", 443] fails with
    // length 2. An EvalReq array may stop at any length.
    if (f.kind == Frame::Kind::NetSeq && f.index < kNetRequired) {
      return fail("invalid length " + std::to_string(f.index) +
                      ", expected struct NetReq with 6 elements",
                  *consumed_);
    }
    return true;
  }

  // The lexer reads one character past a number before it knows the number
  // ended; that character is not part of the value.
  size_t number_end() const {
    // Example: in {"net": [7]} the callback fires with the counter at 11, after the ']' was read.
    // text[10] is ']', so the position becomes 10, just past the 7. When the number ends the
    // input, its last byte is numeric and the counter stands.
    size_t p = *consumed_;
    if (p > 0 && p <= text_.size()) {
      char c = text_[p - 1];
      bool numeric = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                     c == '-';
      if (!numeric) --p;
    }
    return p;
  }

  bool fail(const std::string& message, size_t pos) {
    // The column counts the bytes on the error's line before pos, from 0, so it points just past
    // the token that failed.
    size_t line = 1;
    size_t line_start = 0;
    for (size_t k = 0; k < pos && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    // Each caller returns this false at once, which stops the parse, so the first error found is
    // the one kept.
    error_ = Error(message + " at line " + std::to_string(line) + " column " +
                   std::to_string(pos - line_start));
    return false;
  }

  std::string_view text_;
  const size_t* consumed_;
  std::vector<Frame> frames_;
  EvalReq request_;
  std::optional<Error> error_;
};

}  // namespace

std::expected<EvalReq, Error> read_eval_request(std::string_view text) {
  size_t consumed = 0;
  EvalSax sax(text, &consumed);
  CountingIterator first(text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), &consumed);
  // Strict parsing makes anything but white space after the value a syntax error, which arrives
  // through parse_error.
  nlohmann::json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json,
                            /*strict=*/true);
  // Each false the handler returns comes with error_ set by fail, so a stopped parse is caught
  // here.
  if (sax.error()) return std::unexpected(*sax.error());
  return std::move(sax.request());
}

}  // namespace kestrix::supervisor
