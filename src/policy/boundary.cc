// Loading of the boundary document. libyaml's event parser turns the text into
// a flat list of events; a small typed reader written here walks that list
// into MaxBoundary. Events, unlike a parsed tree, still tell an empty plain
// value ("key:") from a written null ("key: ~") and show repeated keys, and
// their marks give every message its line and column.
//
// Messages read like "invalid type: string \"/tmp/**\", expected a sequence
// at line 3 column 15": what went wrong, then " at line L column C" (1-based,
// columns counted in characters).

#include "policy/boundary.h"

#include <yaml.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace kestrix::policy {
namespace {

// Zero-based position of an event; at() prints it one-based.
struct Mark {
  size_t line = 0;  // 0-based, as libyaml counts
  size_t column = 0;
};

std::string at(Mark m) {
  return " at line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
}

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line, m.column}; }

// Line and column of a byte offset, for reader errors, which carry only an
// offset.
Mark mark_at_offset(std::string_view text, size_t offset) {
  // Counts newlines and characters up to a byte offset, stopping at the end of text if the offset
  // lies past it.
  Mark m;
  // A byte of the form 10xxxxxx continues a UTF-8 character and does not move the column, so a
  // two-byte "é" adds one column.
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++m.line;
      m.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++m.column;
    }
  }
  return m;
}

// A libyaml event copied into owned strings, so it stays valid after yaml_event_delete.
struct Event {
  enum Kind { kScalar, kSequenceStart, kSequenceEnd, kMappingStart, kMappingEnd, kAlias } kind;
  Mark start;
  std::string text{};  // scalar value, or alias name
  bool plain = false;  // scalar written without quotes and not as a block
};

// The whole event list of a one-document stream, or the reader's message.
std::expected<std::vector<Event>, std::string> read_events(std::string_view text) {
  // The parser reads straight from text, which must stay alive while parsing; both live only
  // inside this call.
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return std::unexpected(std::string("out of memory"));
  // Frees the parser on every return path, the early error returns included.
  struct Guard {
    yaml_parser_t* p;
    ~Guard() { yaml_parser_delete(p); }
  } guard{&parser};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  // The encoding is fixed to UTF-8 instead of being detected from the input.
  yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);

  std::vector<Event> events;
  int documents = 0;
  // Deep nesting is refused early: libyaml's cost per token grows with the
  // depth, and the boundary is read on every run.
  constexpr int kMaxDepth = 128;
  int depth = 0;
  for (;;) {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser, &ev)) {
      std::string msg = parser.problem != nullptr ? parser.problem : "unknown YAML error";
      switch (parser.error) {
        case YAML_MEMORY_ERROR:
          return std::unexpected(std::string("out of memory"));
        case YAML_READER_ERROR:
          return std::unexpected(msg + at(mark_at_offset(text, parser.problem_offset)));
        default:
          msg += at(mark_of(parser.problem_mark));
          if (parser.context != nullptr) {
            msg += ", ";
            msg += parser.context;
            msg += at(mark_of(parser.context_mark));
          }
          return std::unexpected(msg);
      }
    }
    // Frees each event at the end of its loop pass; the scalar and alias text is copied into
    // events first.
    struct EventGuard {
      yaml_event_t* e;
      ~EventGuard() { yaml_event_delete(e); }
    } event_guard{&ev};
    const Mark start = mark_of(ev.start_mark);
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        // Stream end with no document start, as for empty text or a file holding only a comment,
        // is an error placed at the stream end.
        if (documents == 0) return std::unexpected("no YAML document found" + at(start));
        return events;
      case YAML_DOCUMENT_START_EVENT:
        // A second document start is refused at once, before any of its content is read.
        if (++documents > 1) {
          return std::unexpected("more than one YAML document found" + at(start));
        }
        break;
      case YAML_SCALAR_EVENT:
        // plain records the style, which lets the reader tell "key:" from "key: ''" and 1 from
        // "1".
        events.push_back(Event{
            Event::kScalar, start,
            std::string(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length),
            ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE});
        break;
      case YAML_ALIAS_EVENT:
        // Aliases are kept and not resolved; the reader refuses one only where it has to read a
        // value from it.
        events.push_back(
            Event{Event::kAlias, start, reinterpret_cast<const char*>(ev.data.alias.anchor)});
        break;
      case YAML_SEQUENCE_START_EVENT:
        // The top mapping is depth 1, so in "extra: [[[..." the 128th bracket, at column 135,
        // opens depth 129 and is refused.
        if (++depth > kMaxDepth) return std::unexpected("recursion limit exceeded" + at(start));
        events.push_back(Event{.kind = Event::kSequenceStart, .start = start});
        break;
      case YAML_SEQUENCE_END_EVENT:
        --depth;
        events.push_back(Event{.kind = Event::kSequenceEnd, .start = start});
        break;
      case YAML_MAPPING_START_EVENT:
        if (++depth > kMaxDepth) return std::unexpected("recursion limit exceeded" + at(start));
        events.push_back(Event{.kind = Event::kMappingStart, .start = start});
        break;
      case YAML_MAPPING_END_EVENT:
        --depth;
        events.push_back(Event{.kind = Event::kMappingEnd, .start = start});
        break;
      default:  // stream start, document end, no-op
        break;
    }
  }
}

// --- What a plain scalar means (the YAML 1.2 core schema) ---

bool is_null_word(std::string_view s) {
  return s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Only these six spellings are booleans, so "yes" stays a string.
std::optional<bool> bool_word(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// Sign and magnitude are kept apart so that overflow and "-0" can still be reported and checked.
struct Integer {
  bool negative = false;
  bool overflow = false;  // magnitude beyond 64 bits
  std::uint64_t magnitude = 0;
};

// A 0x or 0o prefix allows no sign, and a sign allows only decimal digits; a bare prefix or sign
// leaves nothing and fails. "0x50" gives 80, and "-0" gives negative with magnitude 0.
std::optional<Integer> integer_value(std::string_view s) {
  Integer v;
  unsigned base = 10;
  if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    v.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Rejects digits too large for the base, such as 8 after 0o.
    if (d >= base) return std::nullopt;
    // Set when magnitude*base+d would pass UINT64_MAX; the product may wrap after that, but the
    // flag stays set and the written text is shown instead.
    if (v.magnitude > (UINT64_MAX - d) / base) v.overflow = true;
    v.magnitude = v.magnitude * base + d;
  }
  return v;
}

// Accepts an optional sign, then .inf/.nan spellings or digits with an optional fraction (at least
// one digit in all), then an optional exponent that must have digits; the whole string must be
// used. "80.5" passes; "." and "1e" fail.
bool is_float(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN") {
    return true;
  }
  size_t i = 0, digits = 0;
  auto run = [&] {
    size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  digits += run();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += run();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (run() == 0) return false;
  }
  return i == s.size();
}

// A string as a debugging view quotes it: "a\"b\n".
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10)
            out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// An overflowed value is shown as written; otherwise in decimal, so "0x50" reads 80 and "-0" reads
// 0.
std::string integer_text(const Integer& v, std::string_view written) {
  if (v.overflow) return std::string(written);
  std::string digits = std::to_string(v.magnitude);
  return v.negative && v.magnitude != 0 ? "-" + digits : digits;
}

// How an unexpected value is named in a type message.
std::string describe(const Event& e) {
  switch (e.kind) {
    case Event::kSequenceStart:
      return "sequence";
    case Event::kMappingStart:
      return "map";
    default:
      break;
  }
  if (!e.plain) return "string " + debug_quoted(e.text);
  if (e.text.empty() || is_null_word(e.text)) return "unit value";
  if (auto b = bool_word(e.text)) return *b ? "boolean `true`" : "boolean `false`";
  if (auto i = integer_value(e.text)) return "integer `" + integer_text(*i, e.text) + "`";
  if (is_float(e.text)) return "floating point `" + e.text + "`";
  return "string " + debug_quoted(e.text);
}

// --- The typed reader ---

// Walks the event list; every read_* consumes exactly one node. On failure it
// records the message and returns false, and the caller stops at once.
class Reader {
 public:
  // Keeps a reference, so the event list must outlive the Reader.
  explicit Reader(const std::vector<Event>& events) : ev_(events) {}

  std::expected<MaxBoundary, std::string> document() {
    MaxBoundary b;
    if (!read_boundary(b)) return std::unexpected(error_);
    return b;
  }

 private:
  // One known key of a record: name is compared with the key text, and read consumes the value
  // node into a target captured by reference.
  struct Field {
    std::string_view name;
    bool required;
    std::function<bool()> read;  // reads the value node
  };

  // Only one message is kept, since every caller stops at the first false.
  bool fail(std::string message, Mark m) {
    error_ = std::move(message) + at(m);
    return false;
  }

  bool type_error(const Event& e, std::string_view expected) {
    return fail("invalid type: " + describe(e) + ", expected " + std::string(expected), e.start);
  }

  bool alias_error(const Event& e) {
    return fail("aliases are not supported (*" + e.text + ")", e.start);
  }

  // Skips one node whatever its shape; aliases in ignored parts are harmless.
  void skip_node() {
    int depth = 0;
    do {
      switch (ev_[pos_++].kind) {
        case Event::kSequenceStart:
        case Event::kMappingStart:
          ++depth;
          break;
        case Event::kSequenceEnd:
        case Event::kMappingEnd:
          --depth;
          break;
        default:
          break;
      }
    } while (depth > 0);
  }

  // A mapping onto a record named `name` ("struct Endpoint"). Unknown keys are
  // skipped with their values; a known key given twice fails; missing required
  // keys are reported in declaration order after the whole mapping was read.
  bool read_struct(std::string_view name, std::vector<Field> fields) {
    // open refers into ev_, which never changes, so the reference stays valid while pos_ moves.
    const Event& open = ev_[pos_];
    if (open.kind == Event::kAlias) return alias_error(open);
    std::vector<bool> seen(fields.size(), false);
    // An empty mapping still checks required keys, so "process:" alone fails with missing field
    // `allow_binaries` placed at that empty value.
    if (open.kind == Event::kScalar && open.plain && open.text.empty()) {
      ++pos_;  // "key:" with no value: an empty mapping
    } else if (open.kind != Event::kMappingStart) {
      return type_error(open, name);
    } else {
      ++pos_;
      // Every read and skip consumes exactly one node, so pos_ always lands on the next key or on
      // the mapping end.
      while (ev_[pos_].kind != Event::kMappingEnd) {
        const Event& key = ev_[pos_];
        size_t f = fields.size();
        if (key.kind == Event::kScalar) {
          for (f = 0; f < fields.size() && fields[f].name != key.text; ++f) {
          }
        }
        // Unknown keys and non-scalar keys (such as "? [complex, key]") never match; the key and
        // its value are skipped, even when repeated.
        if (f == fields.size()) {
          skip_node();
          skip_node();
          continue;
        }
        // Reported at the second key's position; only known keys are checked for repeats.
        if (seen[f]) return fail("duplicate field `" + key.text + "`", key.start);
        seen[f] = true;
        ++pos_;
        if (!fields[f].read()) return false;
      }
      ++pos_;
    }
    // The first missing required field in declaration order is reported, placed at the mapping's
    // start.
    for (size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].required && !seen[f]) {
        return fail("missing field `" + std::string(fields[f].name) + "`", open.start);
      }
    }
    return true;
  }

  // A sequence whose items `read_item` reads; "key:" with no value is empty.
  bool read_sequence(const std::function<bool()>& read_item) {
    const Event& open = ev_[pos_];
    if (open.kind == Event::kAlias) return alias_error(open);
    if (open.kind == Event::kScalar && open.plain && open.text.empty()) {
      ++pos_;
      return true;
    }
    if (open.kind != Event::kSequenceStart) return type_error(open, "a sequence");
    ++pos_;
    while (ev_[pos_].kind != Event::kSequenceEnd) {
      if (!read_item()) return false;
    }
    ++pos_;
    return true;
  }

  // Any scalar, as its text.
  bool read_string(std::string& out) {
    const Event& e = ev_[pos_];
    if (e.kind == Event::kAlias) return alias_error(e);
    if (e.kind != Event::kScalar) return type_error(e, "a string");
    out = e.text;
    ++pos_;
    return true;
  }

  // Each item is appended first and then filled in place.
  bool read_string_list(std::vector<std::string>& out) {
    return read_sequence([&] { return read_string(out.emplace_back()); });
  }

  // Only plain scalars are parsed as integers, so a quoted "8080" is a type error. "-0" passes as
  // 0, while overflow, any other negative value or a value above max is an out-of-range error such
  // as `65536` for u16.
  bool read_unsigned(std::uint64_t max, std::string_view type, std::uint64_t& out) {
    const Event& e = ev_[pos_];
    if (e.kind == Event::kAlias) return alias_error(e);
    std::optional<Integer> v;
    if (e.kind == Event::kScalar && e.plain) v = integer_value(e.text);
    if (!v) return type_error(e, type);
    if (v->overflow || (v->negative && v->magnitude != 0) || v->magnitude > max) {
      return fail("invalid value: integer `" + integer_text(*v, e.text) + "`, expected " +
                      std::string(type),
                  e.start);
    }
    out = v->magnitude;
    ++pos_;
    return true;
  }

  // Plain scalars only; "yes" and a quoted "true" are both refused.
  bool read_bool(bool& out) {
    const Event& e = ev_[pos_];
    if (e.kind == Event::kAlias) return alias_error(e);
    std::optional<bool> v;
    if (e.kind == Event::kScalar && e.plain) v = bool_word(e.text);
    if (!v) return type_error(e, "a boolean");
    out = *v;
    ++pos_;
    return true;
  }

  // host, port and methods are required; missing path_globs and deny_git_write keep the defaults
  // in Endpoint.
  bool read_endpoint(Endpoint& ep) {
    return read_struct("struct Endpoint",
                       {
                           {"host", true, [&] { return read_string(ep.host); }},
                           {"port", true,
                            [&] {
                              std::uint64_t v = 0;
                              // The range is checked against UINT16_MAX before the cast, so the
                              // cast never truncates.
                              if (!read_unsigned(UINT16_MAX, "u16", v)) return false;
                              ep.port = static_cast<std::uint16_t>(v);
                              return true;
                            }},
                           {"methods", true, [&] { return read_string_list(ep.methods); }},
                           {"path_globs", false, [&] { return read_string_list(ep.path_globs); }},
                           {"deny_git_write", false, [&] { return read_bool(ep.deny_git_write); }},
                       });
  }

  // The four top-level keys are all required; the nested lambdas capture b and fs by reference and
  // fill them in place.
  bool read_boundary(MaxBoundary& b) {
    FilesystemPolicy& fs = b.filesystem;
    return read_struct(
        "struct MaxBoundary",
        {
            {"version", true,
             [&] {
               std::uint64_t v = 0;
               if (!read_unsigned(UINT32_MAX, "u32", v)) return false;
               b.version = static_cast<std::uint32_t>(v);
               return true;
             }},
            {"filesystem", true,
             [&] {
               return read_struct(
                   "struct FilesystemPolicy",
                   {
                       {"read_write", true, [&] { return read_string_list(fs.read_write); }},
                       {"read_only", true, [&] { return read_string_list(fs.read_only); }},
                       {"deny", true, [&] { return read_string_list(fs.deny); }},
                   });
             }},
            {"process", true,
             [&] {
               return read_struct("struct ProcessPolicy",
                                  {{"allow_binaries", true,
                                    [&] { return read_string_list(b.process.allow_binaries); }}});
             }},
            {"network", true,
             [&] {
               return read_struct("struct NetworkPolicy",
                                  {{"endpoints", true, [&] {
                                      return read_sequence([&] {
                                        return read_endpoint(b.network.endpoints.emplace_back());
                                      });
                                    }}});
             }},
        });
  }

  // pos_ is the index of the next unread event; error_ holds the first failure.
  const std::vector<Event>& ev_;
  size_t pos_ = 0;
  std::string error_;
};

// The outer message is "yaml: " plus the reader's text, and the plain reader text is kept as its
// cause.
Error yaml_error(const std::string& message) { return Error("yaml: " + message, Error(message)); }

}  // namespace

// Syntax, document count and depth are all checked over the whole stream before any field is read,
// so those errors come before type errors.
std::expected<MaxBoundary, Error> MaxBoundary::parse(std::string_view yaml_text) {
  auto events = read_events(yaml_text);
  if (!events) return std::unexpected(yaml_error(events.error()));
  auto boundary = Reader(*events).document();
  if (!boundary) return std::unexpected(yaml_error(boundary.error()));
  return std::move(*boundary);
}

// Read failures become "io: " plus the system text, with the read error kept as cause.
std::expected<MaxBoundary, Error> MaxBoundary::load(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(Error("io: " + text.error().message(), text.error()));
  // Invalid UTF-8 is reported as an io error before parsing starts, not as a yaml error.
  if (!is_valid_utf8(*text)) {
    Error inner("stream did not contain valid UTF-8");
    return std::unexpected(Error("io: " + inner.message(), inner));
  }
  return parse(*text);
}

}  // namespace kestrix::policy
