// sample_body KIND BYTES: writes a benchmark body to standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_body.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sample_body KIND BYTES\nkinds:");
    for (std::string_view k : kestrix::bench::sample_kinds())
      std::fprintf(stderr, " %.*s", static_cast<int>(k.size()), k.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0') {
    std::fprintf(stderr, "sample_body: BYTES must be a number\n");
    return 2;
  }
  const auto body = kestrix::bench::sample_body(argv[1], bytes);
  if (!body) {
    std::fprintf(stderr, "sample_body: unknown kind %s\n", argv[1]);
    return 2;
  }
  return std::fwrite(body->data(), 1, body->size(), stdout) == body->size() ? 0 : 1;
}
