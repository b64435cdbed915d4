// Decoding the JSON bodies of the setup endpoints. The first JSON value of the
// body counts (what follows it is ignored); invalid UTF-8 becomes U+FFFD. An
// empty or white-space-only body fails with "EOF"; other failures carry the
// decoder's text, which the handlers answer with 400. Stateless; any thread.
#ifndef KESTRIX_HELMGATE_SETUP_BODY_H_
#define KESTRIX_HELMGATE_SETUP_BODY_H_

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kestrix::helmgate {

// The boolean member `key` of an object body ({"install": true}). A missing or
// null member, and a body of JSON null, give false; the name also matches
// case-insensitively, as record members do; a member of another type fails.
std::expected<bool, Error> readFlagBody(std::string_view body, std::string_view key);

// An object body whose members are all texts ({"github_token": "..."}); a null
// member counts as "", a body of JSON null as no members. The values may be
// secrets, so no error text ever quotes the body.
std::expected<std::map<std::string, std::string>, Error> readTextsBody(std::string_view body);

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_SETUP_BODY_H_
