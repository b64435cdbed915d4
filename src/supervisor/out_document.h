// The document the supervisor prints for every decision: the record's four
// members, the signed envelope over the record, the time stamp and the runtime
// text, as indented JSON (two spaces, ": ", a final line feed).
#ifndef KESTRIX_SUPERVISOR_OUT_DOCUMENT_H_
#define KESTRIX_SUPERVISOR_OUT_DOCUMENT_H_

#include <string>
#include <string_view>

#include "policy/decision.h"
#include "sign/install_key.h"

namespace kestrix::supervisor {

inline constexpr std::string_view kRuntime = "kestrix-supervisor-stub/0.1.0";

std::string render_out(const policy::DecisionRecord& record, const sign::SignedEnvelope& signed_env,
                       std::string_view timestamp);

// The one line `init-keys` prints: {"ok":true,"mode":…,"verifying_key_hex":…}.
std::string render_init_keys(const sign::InstallKey& key);

}  // namespace kestrix::supervisor

#endif  // KESTRIX_SUPERVISOR_OUT_DOCUMENT_H_
