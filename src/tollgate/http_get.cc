#include "tollgate/http_get.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "tollgate/url.h"

namespace kestrix::tollgate {
namespace {

constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";

// What the header callback has seen of the latest answer on the wire. Redirect
// answers pass through here too, so each status line starts afresh.
struct Transfer {
  long status = 0;
  bool headers_done = false;
  bool has_location = false;
  bool overflow = false;
  std::string body;
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    *t = Transfer{};
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) t->status = std::strtol(line.data() + sp + 1, nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    // An interim 1xx answer is followed by the real one.
    if (t->status >= 200) t->headers_done = true;
  } else if (!t->headers_done && starts_with_nocase(line, "location:")) {
    t->has_location = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > kMaxBody) {
    t->overflow = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, n);
  return n;
}

Error request_error(std::string_view url, std::string_view cause) {
  std::string msg = "Get \"";
  msg += redact_password(url);
  msg += "\": ";
  msg += cause;
  return Error(std::move(msg));
}

}  // namespace

std::string no_proxy_list(std::string_view user) {
  if (user == "*") return "*";
  std::string list(user);
  if (!list.empty()) list += ',';
  list += kLoopback;
  return list;
}

std::expected<HttpAnswer, Error> http_get(const std::string& url,
                                          std::chrono::milliseconds deadline) {
  // libcurl guesses http for an address without a scheme; that is a
  // misconfiguration the gate must report, not repair.
  if (auto why = unusable_url(url)) return std::unexpected(request_error(url, *why));

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(request_error(url, "cannot start an HTTP client"));
  CURL* h = curl.get();

  // Setting CURLOPT_NOPROXY replaces the environment's list, so merge it in.
  const char* env_no_proxy = std::getenv("no_proxy");
  if (!env_no_proxy || !*env_no_proxy) env_no_proxy = std::getenv("NO_PROXY");
  const std::string no_proxy = no_proxy_list(env_no_proxy ? env_no_proxy : "");

  Transfer t;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The address is used as given: no dot-segment squashing.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "tollgate");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) {
    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(t.body);
    return answer;
  }

  // The final answer's headers arrived and only its body failed: that is an
  // answer, not an unreachable control plane. A redirect whose body failed
  // would have been followed, so it does not count.
  const bool redirect = t.status >= 300 && t.status < 400 && t.has_location;
  if (rc != CURLE_TOO_MANY_REDIRECTS && t.headers_done && !redirect) {
    return HttpAnswer{.status = t.status, .body = std::move(t.body), .body_complete = false};
  }

  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  const char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string_view failed_url =
      (redirects > 0 && effective) ? std::string_view(effective) : std::string_view(url);
  const std::string_view cause = *errbuf ? errbuf : curl_easy_strerror(rc);
  return std::unexpected(request_error(failed_url, cause));
}

}  // namespace kestrix::tollgate
