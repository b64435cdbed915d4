/*
 * Writes JSON piece by piece with no document built first. Each begin, key and value call goes
 * through beforeValue, which writes the comma and line break owed after the previous sibling. A
 * stack of per-container "no element yet" flags decides both. key sets afterKey_, so the value
 * that follows stays on the key's line after ": ".
 */
#include "helmgate/json_out.h"

#include "common/json_write.h"

namespace kestrix::helmgate {

void JsonOut::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;  // the top-level value
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  newline(empty_.size());
}

void JsonOut::newline(size_t depth) {
  out_ += '\n';
  out_.append(2 * (depth + static_cast<size_t>(base_)), ' ');
}

void JsonOut::close(char bracket) {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  // The flag is popped before the newline so the closing bracket sits at the parent's indent. An
  // empty container gets no newline and closes as "[]" or "{}".
  if (!wasEmpty) newline(empty_.size());
  out_ += bracket;
}

void JsonOut::beginObject() {
  beforeValue();
  out_ += '{';
  empty_.push_back(true);
}

void JsonOut::endObject() { close('}'); }

void JsonOut::beginArray() {
  beforeValue();
  out_ += '[';
  empty_.push_back(true);
}

void JsonOut::endArray() { close(']'); }

void JsonOut::key(std::string_view name) {
  beforeValue();
  append_json_string(out_, name, JsonEscapes::kHtmlSafe);
  out_ += ": ";
  afterKey_ = true;
}

void JsonOut::value(std::string_view s) {
  beforeValue();
  append_json_string(out_, s, JsonEscapes::kHtmlSafe);
}

void JsonOut::value(std::int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
}

}  // namespace kestrix::helmgate
