/*
 * Renders an Error and its cause chain as the text printed on failure. It uses append_indented so
 * that the continuation lines of a multi-line message or cause line up under its first line.
 */
#include "supervisor/error_report.h"

#include <cstdio>
#include <string_view>

namespace kestrix::supervisor {
namespace {

// Appends `text`, indenting every line after the first by `indent` spaces.
void append_indented(std::string& out, std::string_view text, size_t indent) {
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    // When no line feed remains, npos as the length takes the rest of the text.
    out.append(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    out += '\n';
    out.append(indent, ' ');
    start = nl + 1;
  }
}

}  // namespace

std::string format_error_report(const Error& error) {
  std::string out = "Error: ";
  append_indented(out, error.message(), 0);
  out += '\n';
  const std::vector<std::string> causes = error.causes();
  if (!causes.empty()) {
    out += "\nCaused by:\n";
    if (causes.size() == 1) {
      out += "    ";
      append_indented(out, causes[0], 4);
      out += '\n';
    } else {
      for (size_t i = 0; i < causes.size(); ++i) {
        char num[32];
        // Five columns plus ": " make a prefix seven characters wide, as in "    0: ", which is
        // why these causes continue at indent 7.
        std::snprintf(num, sizeof num, "%5zu: ", i);
        out += num;
        append_indented(out, causes[i], 7);
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace kestrix::supervisor
