// One supervisor run from a parsed command line to the exit status: load the
// boundary, then the install key, answer the one question, sign the record and
// print the document. Fails closed: nothing reaches standard output unless the
// record was signed; every failure is reported on standard error (status 1).
#ifndef KESTRIX_SUPERVISOR_RUN_H_
#define KESTRIX_SUPERVISOR_RUN_H_

#include "supervisor/cli.h"

namespace kestrix::supervisor {

// 0 allow (or init-keys done), 2 deny, 1 any failure.
int run(const Cli& cli);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_RUN_H_
