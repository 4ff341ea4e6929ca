/*
 * Sends one request and gathers its answer in memory. send_http_request copies the page's request
 * into the platform's form and runs it with a ResponseCollector, which stores the head and appends
 * the body piece by piece. The result is either the whole collected response or a failure, never a
 * partial body.
 */
#include "shell/http_client.hpp"

#include <algorithm>
#include <map>

#include "utils/ascii_text.hpp"

namespace installer::shell {
namespace {

// Takes every answer, error statuses included, and keeps its body within the
// limit: a small compressed body can decode to gigabytes, so the limit
// counts decoded bytes.
class ResponseCollector final : public platform::ResponseSink {
public:
    // Only a reference is kept, so the request must outlive the collector.
    explicit ResponseCollector(const HttpRequest& request) : request_(request) {}

    bool judges_status(long) const override { return true; }

    platform::Outcome<void> on_head(const platform::ResponseHead& head) override {
        response.status = head.status;
        // HTTP/2 and later send no reason phrase, so an empty one is filled from the table: 404
        // becomes "Not Found", while a status not listed there, such as 299, stays empty.
        response.status_text = head.status_text.empty() ? std::string(reason_phrase(head.status)) : head.status_text;
        response.url = head.url;
        response.headers = head.headers;
        return {};
    }

    platform::Outcome<void> on_piece(std::string_view piece) override {
        // The check comes before the append, so the stored body never passes the limit. With a
        // limit of 10 and 8 bytes held, a piece of 2 is taken and a piece of 3 is refused.
        if (response.body.size() + piece.size() > request_.body_limit) {
            return platform::Failure{"the response body from " + request_.url + " is larger than the limit of " +
                                     std::to_string(request_.body_limit) + " bytes"};
        }
        response.body.append(piece);
        return {};
    }

    HttpResponse response;

private:
    const HttpRequest& request_;
};

// The page's bodies are text: unlabelled they go out as a browser's fetch
// sends a text body.
platform::HeaderFields labelled_headers(const HttpRequest& request) {
    platform::HeaderFields headers = request.headers;
    // Header names ignore case, so a page's own "CONTENT-TYPE" counts as a label and no second one
    // is added.
    const bool labelled = std::ranges::any_of(
        headers, [](const auto& header) { return utils::ascii_lower(header.first) == "content-type"; });
    // This tests whether a body is present, not its length: an empty body is labelled too, and a
    // request without one is not.
    if (request.body && !labelled) headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
    return headers;
}

}  // namespace

platform::Outcome<HttpResponse> send_http_request(const HttpRequest& request) {
    platform::HttpRequest sent;
    sent.url = request.url;
    sent.method = request.method;
    sent.headers = labelled_headers(request);
    sent.body = request.body;
    if (request.proxy) sent.proxy = *request.proxy;
    sent.decode_compressed = true;
    sent.stall_limit = request.stall_limit;
    sent.connect_limit = std::chrono::seconds(30);
    ResponseCollector collector(request);
    if (auto done = platform::send_request(sent, collector); !done) {
        return platform::kept_or_not_sent(std::move(done).failure(), request.url);
    }
    // A member is not moved implicitly on return; without std::move the whole body would be
    // copied.
    return std::move(collector.response);
}

std::string_view reason_phrase(long status) {
    // Built once, on first use. The views point at string literals, so a returned phrase stays
    // valid for the life of the program.
    static const std::map<long, std::string_view> phrases{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    const auto found = phrases.find(status);
    return found == phrases.end() ? std::string_view() : found->second;
}

}  // namespace installer::shell
