// Address handling for the gate's one request: where it goes, which schemes
// may carry it, and how an address is shown in an error text. Stateless.
#ifndef KESTRIX_TOLLGATE_URL_H_
#define KESTRIX_TOLLGATE_URL_H_

#include <optional>
#include <string>
#include <string_view>

namespace kestrix::tollgate {

// The control plane's address when none is configured.
inline constexpr std::string_view kDefaultBase = "http://127.0.0.1:8080";
// The endpoint that reports the bypass verification.
inline constexpr std::string_view kCheckPath = "/v1/sse-bypass/check";

// The address to ask: `base` (or kDefaultBase when `base` is null or empty)
// followed directly by kCheckPath. The base is not altered, so a base ending
// in "/" yields a doubled slash.
std::string check_url(const char* base);

// The scheme of `url` in lower case ("http"), or "" when it has none (no
// leading letter, letters, digits, "+", "-", "." and ":").
std::string url_scheme(std::string_view url);

// Why `url` cannot be requested: a scheme other than http or https, or none,
// or no "//" authority after it. nullopt when it may be requested.
std::optional<std::string> unusable_url(std::string_view url);

// `url` with the password of its user information replaced by "***", so an
// address can appear in an error text without leaking a credential.
std::string redact_password(std::string_view url);

}  // namespace kestrix::tollgate

#endif  // KESTRIX_TOLLGATE_URL_H_
