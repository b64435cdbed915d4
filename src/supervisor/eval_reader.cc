#include "supervisor/eval_reader.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/json_write.h"

namespace kestrix::supervisor {
namespace {

// A JSON value with the byte offsets where the reader stood when it was read:
// `pos` just after the value's token (after "{" or "[" for containers), `end`
// after the closing bracket. Errors point there, like a streaming reader would.
struct Node {
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object } kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string s;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  std::vector<size_t> key_pos;
  size_t pos = 0;
  size_t end = 0;
};

// Counts the bytes the parser has taken from the input.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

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
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  size_t* consumed_;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view text, const size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() override { return leaf(Node::Kind::Null); }
  bool boolean(bool v) override {
    leaf(Node::Kind::Bool);
    last_->b = v;
    return true;
  }
  bool number_integer(number_integer_t v) override {
    number(Node::Kind::Int);
    last_->i = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    number(Node::Kind::UInt);
    last_->u = v;
    return true;
  }
  bool number_float(number_float_t v, const string_t&) override {
    number(Node::Kind::Float);
    last_->f = v;
    return true;
  }
  bool string(string_t& v) override {
    leaf(Node::Kind::String);
    last_->s = std::move(v);
    return true;
  }
  bool binary(binary_t&) override { return leaf(Node::Kind::Null); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override {
    Node* obj = stack_.back();
    obj->members.emplace_back(std::move(k), Node{});
    obj->key_pos.push_back(*consumed_);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at
    // line 1, column 2: <description>"; keep the description.
    std::string what = ex.what();
    size_t colon = what.find(": ");
    error_pos_ = std::min(position, text_.size());
    error_ = colon == std::string::npos ? what : what.substr(colon + 2);
    return false;
  }

  Node& root() { return root_; }
  const std::optional<std::string>& error() const { return error_; }
  size_t error_pos() const { return error_pos_; }

 private:
  // Where the next value goes: the root, the next array element, or the value
  // of the member whose key was just read.
  Node* slot() {
    if (stack_.empty()) return &root_;
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::Array) return &parent->items.emplace_back();
    return &parent->members.back().second;
  }
  bool leaf(Node::Kind kind) {
    last_ = slot();
    last_->kind = kind;
    last_->pos = *consumed_;
    return true;
  }
  // The lexer reads one character past a number before it knows the number
  // ended; that character is not part of the value.
  void number(Node::Kind kind) {
    leaf(kind);
    size_t p = *consumed_;
    if (p > 0 && p <= text_.size()) {
      char c = text_[p - 1];
      bool numeric = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                     c == '-';
      if (!numeric) --p;
    }
    last_->pos = p;
  }
  bool open(Node::Kind kind) {
    leaf(kind);
    stack_.push_back(last_);
    return true;
  }
  bool close() {
    stack_.back()->end = *consumed_;
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const size_t* consumed_;
  Node root_;
  Node* last_ = nullptr;
  std::vector<Node*> stack_;
  std::optional<std::string> error_;
  size_t error_pos_ = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Error at(const std::string& message, size_t pos) const {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t k = 0; k < pos && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return Error(message + " at line " + std::to_string(line) + " column " +
                 std::to_string(pos - line_start));
  }

  static std::string unexpected(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Null: return "null";
      case Node::Kind::Bool: return std::string("boolean `") + (n.b ? "true" : "false") + "`";
      case Node::Kind::Int: return "integer `" + std::to_string(n.i) + "`";
      case Node::Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
      case Node::Kind::Float: return "floating point `" + es_number(n.f) + "`";
      case Node::Kind::String: return "string " + json_quote(n.s);
      case Node::Kind::Array: return "sequence";
      case Node::Kind::Object: return "map";
    }
    return "value";
  }

  Error invalid_type(const Node& n, const std::string& expected) const {
    return at("invalid type: " + unexpected(n) + ", expected " + expected, n.pos);
  }

  std::expected<std::string, Error> string(const Node& n) const {
    if (n.kind != Node::Kind::String) return std::unexpected(invalid_type(n, "a string"));
    return n.s;
  }

  std::expected<bool, Error> boolean(const Node& n) const {
    if (n.kind != Node::Kind::Bool) return std::unexpected(invalid_type(n, "a boolean"));
    return n.b;
  }

  std::expected<std::uint16_t, Error> port(const Node& n) const {
    if (n.kind == Node::Kind::UInt && n.u <= 65535) return static_cast<std::uint16_t>(n.u);
    if (n.kind == Node::Kind::Int && n.i >= 0 && n.i <= 65535) {
      return static_cast<std::uint16_t>(n.i);
    }
    if (n.kind == Node::Kind::UInt || n.kind == Node::Kind::Int) {
      return std::unexpected(at("invalid value: " + unexpected(n) + ", expected u16", n.pos));
    }
    return std::unexpected(invalid_type(n, "u16"));
  }

  template <class T, class ReadOne>
  std::expected<std::vector<T>, Error> sequence(const Node& n, ReadOne read_one) const {
    if (n.kind != Node::Kind::Array) return std::unexpected(invalid_type(n, "a sequence"));
    std::vector<T> out;
    out.reserve(n.items.size());
    for (const Node& item : n.items) {
      auto v = read_one(item);
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  }

  std::expected<std::vector<std::string>, Error> strings(const Node& n) const {
    return sequence<std::string>(n, [this](const Node& item) { return string(item); });
  }

  // Reads a record given as an object or as an array of its fields' values.
  // `fields` names the fields in declared order; `set(i, node)` reads field i;
  // `required` is how many leading fields an array must hold; `required_names`
  // are checked, in order, when an object lacks them.
  template <class SetField>
  std::optional<Error> record(const Node& n, const std::string& name,
                              const std::vector<std::string_view>& fields, size_t required,
                              const std::vector<size_t>& required_fields, SetField set) const {
    const std::string expected_len =
        name + " with " + std::to_string(fields.size()) + " elements";
    if (n.kind == Node::Kind::Array) {
      if (n.items.size() < required || n.items.size() > fields.size()) {
        return at("invalid length " + std::to_string(n.items.size()) + ", expected " +
                      expected_len,
                  n.end);
      }
      for (size_t k = 0; k < n.items.size(); ++k) {
        if (auto e = set(k, n.items[k])) return e;
      }
      return std::nullopt;
    }
    if (n.kind != Node::Kind::Object) return invalid_type(n, name);
    std::vector<bool> seen(fields.size(), false);
    for (size_t m = 0; m < n.members.size(); ++m) {
      const auto& [key, value] = n.members[m];
      auto it = std::find(fields.begin(), fields.end(), key);
      if (it == fields.end()) continue;  // unknown members are ignored
      size_t k = static_cast<size_t>(it - fields.begin());
      if (seen[k]) return at("duplicate field `" + key + "`", n.key_pos[m]);
      seen[k] = true;
      if (auto e = set(k, value)) return e;
    }
    for (size_t k : required_fields) {
      if (!seen[k]) return at("missing field `" + std::string(fields[k]) + "`", n.end);
    }
    return std::nullopt;
  }

  std::expected<NetReq, Error> net_req(const Node& n) const {
    NetReq req;
    static const std::vector<std::string_view> kFields = {"host", "port",      "method",
                                                          "path", "git_write", "body"};
    auto err = record(n, "struct NetReq", kFields, 3, {0, 2},
                      [&](size_t k, const Node& v) -> std::optional<Error> {
                        switch (k) {
                          case 0: return assign(req.host, string(v));
                          case 1: return assign(req.port, port(v));
                          case 2: return assign(req.method, string(v));
                          case 3: return assign(req.path, string(v));
                          case 4: return assign(req.git_write, boolean(v));
                          default: return assign(req.body, string(v));
                        }
                      });
    if (err) return std::unexpected(*err);
    return req;
  }

  std::expected<EvalReq, Error> eval_req(const Node& n) const {
    EvalReq req;
    static const std::vector<std::string_view> kFields = {"fs_reads", "fs_writes", "exec", "net"};
    auto err = record(n, "struct EvalReq", kFields, 0, {},
                      [&](size_t k, const Node& v) -> std::optional<Error> {
                        switch (k) {
                          case 0: return assign(req.fs_reads, strings(v));
                          case 1: return assign(req.fs_writes, strings(v));
                          case 2: return assign(req.exec, strings(v));
                          default:
                            return assign(req.net, sequence<NetReq>(v, [this](const Node& item) {
                                            return net_req(item);
                                          }));
                        }
                      });
    if (err) return std::unexpected(*err);
    return req;
  }

 private:
  template <class T>
  static std::optional<Error> assign(T& field, std::expected<T, Error> value) {
    if (!value) return value.error();
    field = std::move(*value);
    return std::nullopt;
  }

  std::string_view text_;
};

}  // namespace

std::expected<EvalReq, Error> read_eval_request(std::string_view text) {
  size_t consumed = 0;
  TreeBuilder builder(text, &consumed);
  CountingIterator first(text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), &consumed);
  Reader reader(text);
  nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                            /*strict=*/true);
  if (builder.error()) return std::unexpected(reader.at(*builder.error(), builder.error_pos()));
  return reader.eval_req(builder.root());
}

}  // namespace kestrix::supervisor
