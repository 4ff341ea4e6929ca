#pragma once

// One HTTP request for the page, sent with libcurl: the whole response,
// or the reason it could not be sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "build_settings.hpp"
#include "platform/http_request.hpp"

namespace installer::shell {

using HttpProxySetting = platform::ExplicitProxy;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::optional<platform::ProxyChoice> proxy;                  // none: the environment's proxy variables apply
    std::uint64_t body_limit = settings::HTTP_BODY_LIMIT_BYTES;  // after decompression
    std::chrono::milliseconds stall_limit = settings::HTTP_STALL_LIMIT;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    std::string url;                                           // after redirects
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, repeats joined with ", "
    std::string body;
};

// An error status is a response. A request that cannot be sent, an
// unreadable response head and any failure of the client are NotSent, "error
// sending request for url (<url>)"; a transfer that goes silent for the
// stall limit and method or header text the request path refuses keep their
// kinds and texts. A body that grows past its limit is refused as soon as it does,
// and is never read to its end.
platform::Outcome<HttpResponse> send_http_request(const HttpRequest& request);

// The standard reason phrase of a status code ("" when unknown).
std::string_view reason_phrase(long status);

}  // namespace installer::shell
