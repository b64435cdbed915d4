// The hook's answer on standard output, in each agent's own form.
//
//   deny  Claude Code, Codex: {"hookSpecificOutput":{"hookEventName":"PreToolUse",
//                              "permissionDecision":"deny","permissionDecisionReason":R}}
//         Gemini CLI:         {"decision":"deny","reason":R}
//   allow Claude Code, Codex: nothing
//         Gemini CLI:         {} (its success answer without a decision)
// An allow is "no objection", never a grant: the agent's own permission rules
// and prompts still apply, since the boundary is a maximum. (An explicit
// "allow" would let Claude Code skip its permission prompt.)
//
// Each answer is one compact JSON line; the process then exits 0.
// Stateless and thread-safe.
#ifndef KESTRIX_HOOK_ANSWER_H_
#define KESTRIX_HOOK_ANSWER_H_

#include <string>
#include <string_view>

#include "hook/tool_call.h"

namespace kestrix::hook {

std::string deny_answer(Agent agent, std::string_view reason);
std::string allow_answer(Agent agent);

}  // namespace kestrix::hook

#endif  // KESTRIX_HOOK_ANSWER_H_
