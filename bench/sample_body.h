// Request bodies for measuring the credential scanner: a realistic clean body
// (JSON records and source code, as agents send) and adversarial ones that
// try to slow the scan down. Deterministic: the same kind and size always
// give the same bytes. None of them holds a secret.
#ifndef KESTRIX_BENCH_SAMPLE_BODY_H_
#define KESTRIX_BENCH_SAMPLE_BODY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::bench {

// The kinds sample_body knows, "clean" first.
const std::vector<std::string_view>& sample_kinds();

// A valid UTF-8 body of exactly `bytes` bytes of the given kind, or nullopt
// for an unknown kind.
std::optional<std::string> sample_body(std::string_view kind, std::size_t bytes);

}  // namespace kestrix::bench

#endif  // KESTRIX_BENCH_SAMPLE_BODY_H_
