// The provider credentials: the user's Anthropic key, OpenAI key and GitHub
// token, kept in the credentials file (credPath()) for agents that need them.
//
// The values are secrets. They are written only to that file and read only to
// merge a save and to tell which keys are set: no answer, log line, error text
// or child environment ever carries one.
//
// GET /v1/setup/credentials  {"configured": credFlags()}
// POST /v1/setup/credentials a JSON object of texts; each of the three keys
//                            given with a non-blank value (trimmed) replaces
//                            the saved one; blank or missing keys keep theirs;
//                            other members of the request are not stored, other
//                            members already in the file survive. Answers
//                            {"configured": ..., "ok": true}; 400 with the
//                            decoder's text for a bad body, 500 with the
//                            system's text when the file cannot be written.
// Safe from any thread; saves are serialised.
#ifndef KESTRIX_HELMGATE_CREDENTIALS_H_
#define KESTRIX_HELMGATE_CREDENTIALS_H_

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "helmgate/http.h"

namespace kestrix::helmgate {

// The keys, in the order the setup page shows them.
inline constexpr std::array<std::string_view, 3> kCredentialKeys = {
    "anthropic_api_key", "openai_api_key", "github_token"};

// For each key: whether the file holds it with a non-blank value. A file that
// cannot be read, or is not an object of texts, gives all false. Never fails.
std::map<std::string, bool> credFlags();

// Merges `request` into the credentials file as described above.
std::expected<void, Error> saveCredentials(const std::map<std::string, std::string>& request);

void getCredentials(Request& req, Response& res);
void postCredentials(Request& req, Response& res);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_CREDENTIALS_H_
