// JsonOut writes JSON straight into a string in the service's answer format:
// two spaces of indentation per level, one member or element per line, ": "
// after a key, "[]" and "{}" for empty containers, and the HTML-safe string
// escapes (< > & U+2028 U+2029 as \u escapes). It is the streaming twin of
// kestrix::write_json(value, 2, JsonEscapes::kHtmlSafe) and gives the same
// bytes, without building a document first (listings can be large).
//
// The caller keeps the calls balanced; one JsonOut per thread.
#ifndef KESTRIX_HELMGATE_JSON_OUT_H_
#define KESTRIX_HELMGATE_JSON_OUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::helmgate {

class JsonOut {
 public:
  // Appends to `out`, which must outlive this writer. `baseDepth` indents
  // everything as if it sat that many levels deep (for a fragment that goes
  // into a larger document).
  explicit JsonOut(std::string& out, int baseDepth = 0) : out_(out), base_(baseDepth) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The next value belongs to member `name`.
  void key(std::string_view name);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(std::int64_t n);

  // key(name) then value(v).
  template <class V>
  void member(std::string_view name, const V& v) {
    key(name);
    value(v);
  }

 private:
  void beforeValue();
  void close(char bracket);
  void newline(size_t depth);

  std::string& out_;
  const int base_;
  // One entry per open container: whether it has no element yet.
  std::vector<bool> empty_;
  bool afterKey_ = false;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_JSON_OUT_H_
