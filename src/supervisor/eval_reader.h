// Reads the request file of `eval`: one JSON value holding an EvalReq, either
// as an object or as an array of its members' values in declared order. Typed
// and strict: unknown members are ignored, a member given twice, a missing
// required member, a wrong JSON type (null included) or a port outside 0..65535
// is an error, and nothing but white space may follow the value. Every error
// names its line and column ("missing field `host` at line 3 column 5").
#ifndef KESTRIX_SUPERVISOR_EVAL_READER_H_
#define KESTRIX_SUPERVISOR_EVAL_READER_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kestrix::supervisor {

struct NetReq {
  std::string host;         // required
  std::uint16_t port = 443;
  std::string method;       // required
  std::string path = "/";
  bool git_write = false;
  std::string body;
};

struct EvalReq {
  std::vector<std::string> fs_reads;
  std::vector<std::string> fs_writes;
  std::vector<std::string> exec;
  std::vector<NetReq> net;
};

// Parses `text` as one EvalReq.
std::expected<EvalReq, Error> read_eval_request(std::string_view text);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_EVAL_READER_H_
