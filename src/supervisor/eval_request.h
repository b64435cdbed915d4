// The `eval` batch: judges every action a piece of generated code would take
// (reads, writes, programs, network requests with their bodies) and gives one
// decision record, the first denial met or one overall allow.
#ifndef KESTRIX_SUPERVISOR_EVAL_REQUEST_H_
#define KESTRIX_SUPERVISOR_EVAL_REQUEST_H_

#include <expected>
#include <filesystem>

#include "common/error.h"
#include "policy/boundary.h"
#include "policy/decision.h"
#include "supervisor/eval_reader.h"

namespace kestrix::supervisor {

// Evaluates an already-read request: fs_reads, fs_writes, exec, then net (each
// allowed request's body scanned, failing closed), stopping at the first
// denial. Never fails.
policy::DecisionRecord evaluate(const policy::MaxBoundary& boundary, const EvalReq& request);

// Reads the request file (UTF-8, else the system's text) and the request
// (else the reader's text with line and column) and evaluates it. A request
// with any error is refused whole, before any check.
std::expected<policy::DecisionRecord, Error> eval_request(const policy::MaxBoundary& boundary,
                                                          const std::filesystem::path& request_file);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_EVAL_REQUEST_H_
