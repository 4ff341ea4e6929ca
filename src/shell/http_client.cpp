#include "shell/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/curl_handle.hpp"
#include "platform/stall_watch.hpp"
#include "shell/no_proxy_list.hpp"
#include "utils/ascii_text.hpp"

namespace installer::shell {
namespace {

std::string trim(std::string_view text) { return std::string(utils::trim(text, " \t\r\n")); }

// Collects the headers of the last response (earlier ones were redirects
// or interim answers).
struct HeaderCollector {
    std::string status_text;
    std::vector<std::pair<std::string, std::string>> headers;

    void line(std::string_view text) {
        if (text.starts_with("HTTP/")) {
            headers.clear();
            status_text.clear();
            const auto code_start = text.find(' ');
            const auto reason_start = code_start == std::string_view::npos ? code_start : text.find(' ', code_start + 1);
            if (reason_start != std::string_view::npos) status_text = trim(text.substr(reason_start + 1));
            return;
        }
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0) return;
        std::string name = utils::ascii_lower(text.substr(0, colon));
        std::string value = trim(text.substr(colon + 1));
        const auto existing = std::ranges::find(headers, name, &std::pair<std::string, std::string>::first);
        if (existing != headers.end()) existing->second += ", " + value;
        else headers.emplace_back(std::move(name), std::move(value));
    }
};

size_t collect_header(char* data, size_t size, size_t count, void* collector) {
    static_cast<HeaderCollector*>(collector)->line(std::string_view(data, size * count));
    return size * count;
}

// Keeps a body within its limit: a small compressed body can decode to
// gigabytes, so the limit counts decoded bytes.
struct BodyCollector {
    std::string& body;
    std::uint64_t limit;
    bool over_limit = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* target) {
    auto& collector = *static_cast<BodyCollector*>(target);
    if (collector.body.size() + size * count > collector.limit) {
        collector.over_limit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    collector.body.append(data, size * count);
    return size * count;
}

std::string body_limit_error(const HttpRequest& request) {
    return "the response body from " + request.url + " is larger than the limit of " +
           std::to_string(request.body_limit) + " bytes";
}

bool has_header(const HttpRequest& request, std::string_view wanted) {
    return std::ranges::any_of(request.headers, [&](const auto& header) {
        return std::ranges::equal(header.first, wanted, [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
    });
}

// libcurl labels every body it posts application/x-www-form-urlencoded. The
// page's bodies are text: unlabelled they go out as a browser's fetch sends
// a text body, and a request without a body carries no type at all.
void label_body(platform::CurlHeaderList& headers, const HttpRequest& request) {
    if (has_header(request, "content-type")) return;
    platform::append_header(headers, request.body ? "Content-Type: text/plain;charset=UTF-8" : "Content-Type:");
}

// An explicit setting replaces the environment's proxy variables. Entries
// with a port are matched here, as libcurl's own list ignores them.
void apply_proxy(CURL* curl, const HttpRequest& request) {
    const NoProxyList no_proxy(request.proxy->no_proxy);
    if (no_proxy.names_host_and_port(request.url)) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.host_entries().c_str());
}

void set_method(CURL* curl, const HttpRequest& request) {
    std::string method = request.method;
    std::ranges::transform(method, method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (request.body || method == "POST") {
        // A POST without a body is still a POST, with an empty one.
        const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method == "GET" && !request.body) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    else if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

}  // namespace

std::variant<HttpResponse, std::string> send_http_request(const HttpRequest& request) {
    const std::string failure = "error sending request for url (" + request.url + ")";
    auto curl = platform::make_curl_easy();
    if (!curl) return failure;
    CURL* handle = curl.get();

    HeaderCollector collector;
    HttpResponse response;
    BodyCollector body{response.body, request.body_limit};
    platform::StallWatch stall(request.stall_limit);
    platform::CurlHeaderList headers;
    for (const auto& [name, value] : request.headers) platform::append_header(headers, (name + ": " + value).c_str());
    label_body(headers, request);

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    if (stall.attach(handle) != CURLE_OK) return failure;
    if (request.proxy) apply_proxy(handle, request);
    set_method(handle, request);

    if (curl_easy_perform(handle) != CURLE_OK) return body.over_limit ? body_limit_error(request) : failure;

    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    const char* final_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
    response.url = final_url != nullptr ? final_url : request.url;
    response.status_text =
        collector.status_text.empty() ? std::string(reason_phrase(response.status)) : collector.status_text;
    response.headers = std::move(collector.headers);
    return response;
}

std::string_view reason_phrase(long status) {
    static const std::map<long, std::string_view> phrases{
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {204, "No Content"}, {206, "Partial Content"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {413, "Payload Too Large"}, {415, "Unsupported Media Type"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    const auto found = phrases.find(status);
    return found == phrases.end() ? std::string_view() : found->second;
}

}  // namespace installer::shell
