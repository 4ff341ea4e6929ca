#include "platform/http_request.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <exception>

#include "platform/curl_handle.hpp"
#include "platform/no_proxy_list.hpp"
#include "platform/response_head.hpp"
#include "platform/stall_watch.hpp"
#include "platform/system_proxy.hpp"
#include "platform/text_decoding.hpp"
#include "utils/ascii_text.hpp"

namespace installer::platform {
namespace {

// How much one read from the connection may take: fewer system calls on fast
// links, no delay on slow ones. libcurl still hands the body over in pieces
// of at most 16 KiB, so this does not change how many pieces a body makes.
constexpr long receive_buffer_bytes = 128 * 1024;
constexpr long redirect_limit = 10;
// A rejection explains itself in far less; a server that answers an error
// with an endless body must not fill the memory.
constexpr std::size_t rejection_text_limit = 1024 * 1024;

using Kind = Failure::Kind;

Failure failed(Kind kind, std::string text) { return Failure{.text = std::move(text), .kind = kind}; }

// A sink's failure keeps its words and its error number, and a full disk
// stays one: the page tells the user to make room.
Failure from_sink(Failure failure) {
    if (failure.kind != Kind::DiskFull) failure.kind = Kind::Sink;
    return failure;
}

// Method and header text go on the wire as they are, so anything that could
// end a line, name a header wrongly or reframe the message is refused before
// a byte is sent.
Outcome<void> check_request_text(const HttpRequest& request) {
    if (!request.method.empty() && !is_http_token(request.method)) {
        return failed(Kind::Refused, "invalid HTTP method \"" + request.method + "\"");
    }
    for (const auto& [name, value] : request.headers) {
        if (auto checked = check_request_header(name, value); !checked)
            return failed(Kind::Refused, checked.failure().text);
    }
    return {};
}

bool has_header(const HttpRequest& request, std::string_view wanted) {
    return std::ranges::any_of(request.headers, [&](const auto& header) {
        return utils::ascii_lower(header.first) == utils::ascii_lower(wanted);
    });
}

bool has_body(const HttpRequest& request) { return request.body.has_value(); }

std::string upper_method(const HttpRequest& request) {
    std::string method = request.method.empty() ? (has_body(request) ? "POST" : "GET") : request.method;
    std::ranges::transform(method, method.begin(),
                           [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    return method;
}

// Failures that happen before anything goes on the wire and say something
// about the request itself, rather than about reaching the server.
bool is_request_fault(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_NOT_BUILT_IN:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
        case CURLE_TOO_MANY_REDIRECTS: return true;
        default: return false;
    }
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Every socket libcurl connects through is closed in the programs we start:
// a child must not hold a live connection, or a request still in flight.
curl_socket_t open_socket_closed_on_exec(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

class Transfer {
public:
    Transfer(const HttpRequest& request, ResponseSink& sink)
        : request_(request),
          sink_(sink),
          stall_(request.stall_limit, [this](const TransferCounts& counts) { return tick(counts); }) {}

    Outcome<void> run() {
        if (auto checked = check_request_text(request_); !checked) return checked;
        easy_ = make_curl_easy();
        if (!easy_) return failed(Kind::ClientFault, "the HTTP client could not be set up");
        if (const CURLcode code = configure(); code != CURLE_OK) return failed(Kind::ClientFault, client_text(code));

        const CURLcode code = curl_easy_perform(easy_.get());
        if (failure_) std::rethrow_exception(failure_);
        if (sink_stop_) return from_sink(*sink_stop_);
        if (stall_.stalled()) return failed(Kind::Stalled, stalled_text());
        return outcome(code);
    }

private:
    enum class Phase { AwaitingHead, Streaming, ReadingRejection };

    template <typename Value>
    void set(CURLoption option, Value value) {
        if (setup_code_ == CURLE_OK) setup_code_ = curl_easy_setopt(easy_.get(), option, value);
    }

    CURLcode configure() {
        set(CURLOPT_URL, request_.url.c_str());
        set(CURLOPT_ERRORBUFFER, error_buffer_);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_OPENSOCKETFUNCTION, &open_socket_closed_on_exec);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, redirect_limit);
        set(CURLOPT_BUFFERSIZE, receive_buffer_bytes);
        // Heads of a proxy tunnel are the proxy's, not the server's.
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_HEADERFUNCTION, &Transfer::receive_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::receive_body);
        set(CURLOPT_WRITEDATA, this);
        if (request_.decode_compressed) set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_LOW_SPEED_LIMIT, request_.low_speed_bytes_per_second);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.low_speed_time.count()));
        if (request_.connect_limit) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_limit->count()));
        if (request_.time_limit) {
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(request_.time_limit->count()));
            // A name lookup nobody answers must not hold the request past its
            // limit: on time-out libcurl forgets its resolver thread instead
            // of joining it.
            set(CURLOPT_QUICK_EXIT, 1L);
        }
        if (setup_code_ == CURLE_OK) setup_code_ = stall_.attach(easy_.get());
        choose_proxy();
        set_method_and_body();
        set_headers();
        return setup_code_;
    }

    void choose_proxy() {
        if (std::holds_alternative<NoProxy>(request_.proxy)) {
            set(CURLOPT_PROXY, "");
            set(CURLOPT_NOPROXY, "*");
        } else if (std::holds_alternative<SystemProxy>(request_.proxy)) {
            // With no system proxy named, libcurl still reads the proxy
            // environment variables itself.
            if ((proxy_url_ = system_proxy_for(request_.url))) set(CURLOPT_PROXY, proxy_url_->c_str());
        } else if (const auto* chosen = std::get_if<ExplicitProxy>(&request_.proxy)) {
            // An explicit setting replaces the environment's proxy variables.
            // Entries with a port are matched here, as libcurl's own list
            // ignores them.
            const NoProxyList no_proxy(chosen->no_proxy);
            if (no_proxy.names_host_and_port(request_.url)) {
                set(CURLOPT_PROXY, "");
                set(CURLOPT_NOPROXY, "*");
                return;
            }
            no_proxy_hosts_ = no_proxy.host_entries();
            set(CURLOPT_PROXY, chosen->url.c_str());
            set(CURLOPT_NOPROXY, no_proxy_hosts_.c_str());
        }
    }

    void set_method_and_body() {
        const std::string method = upper_method(request_);
        if (request_.body || method == "POST") {
            // A POST without a body is still a POST, with an empty one.
            const std::string_view body = request_.body ? std::string_view(*request_.body) : std::string_view();
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            set(CURLOPT_POSTFIELDS, body.data());
        }
        if (method == "HEAD") set(CURLOPT_NOBODY, 1L);
        else if (method == "GET" && !has_body(request_)) set(CURLOPT_HTTPGET, 1L);
        else if (method != "POST") set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }

    bool posts_body() const { return has_body(request_) || upper_method(request_) == "POST"; }

    void set_headers() {
        for (const auto& [name, value] : request_.headers) {
            // "Name;" is libcurl's way to send a header with an empty value;
            // "Name:" would remove it instead.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            append_header(header_list_, line.c_str());
        }
        if (posts_body()) {
            // libcurl would label the body as a form and may wait for a
            // 100-continue; the body goes out exactly as the caller gave it.
            if (!has_header(request_, "Content-Type")) append_header(header_list_, "Content-Type:");
            if (!has_header(request_, "Expect")) append_header(header_list_, "Expect:");
        }
        if (header_list_) set(CURLOPT_HTTPHEADER, header_list_.get());
    }

    long response_status() {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    ResponseHead response_head(long status) {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const char* final_url = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &final_url);
        return ResponseHead{
            .status = status,
            .status_text = head_reader_.status_text(),
            .url = final_url != nullptr ? final_url : request_.url,
            .content_length = length > 0 ? static_cast<std::uint64_t>(length) : 0,
            .headers = head_reader_.fields(),
        };
    }

    // The final head has arrived with `status`: either the body streams into
    // the sink, or it is kept to explain the failure.
    void begin_body(long status) {
        if (!is_success(status) && !sink_.judges_status(status)) {
            phase_ = Phase::ReadingRejection;
            rejected_status_ = status;
            return;
        }
        phase_ = Phase::Streaming;
        stop_on_failure(sink_.on_head(response_head(status)));
    }

    // A sink's failure ends the transfer, with the sink's words.
    void stop_on_failure(Outcome<void> verdict) {
        if (!verdict) sink_stop_ = std::move(verdict).failure();
    }

    long request_bytes() {
        long bytes = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &bytes);
        return bytes;
    }

    static size_t receive_header(char* data, size_t, size_t size, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(data, size);
        // The blank line closes a head: an interim one, a redirect that
        // libcurl follows, or the final one.
        if (line == "\r\n" || line == "\n") {
            transfer.completed_head_status_ = transfer.response_status();
            transfer.request_bytes_at_head_ = transfer.request_bytes();
        } else {
            transfer.head_reader_.line(line);
        }
        return size;
    }

    // Keeps the start of a rejection's body; false once the rest is dropped.
    bool keep_rejection_text(std::string_view piece) {
        const std::size_t room = rejection_text_limit - rejection_body_.size();
        rejection_body_.append(piece.substr(0, room));
        rejection_cut_ = piece.size() > room;
        return !rejection_cut_;
    }

    bool tick(const TransferCounts& counts) {
        if (sink_stop_) return true;
        try {
            sink_.on_tick(counts);
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
        return true;
    }

    // libcurl hands over only the final response's body: bodies of the
    // redirects it follows are skipped.
    static size_t receive_body(char* data, size_t, size_t size, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        try {
            if (transfer.phase_ == Phase::AwaitingHead) transfer.begin_body(transfer.response_status());
            if (transfer.phase_ == Phase::ReadingRejection) {
                return transfer.keep_rejection_text({data, size}) ? size : CURL_WRITEFUNC_ERROR;
            }
            if (!transfer.sink_stop_) transfer.stop_on_failure(transfer.sink_.on_piece({data, size}));
        } catch (...) {
            transfer.failure_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        return transfer.sink_stop_ ? CURL_WRITEFUNC_ERROR : size;
    }

    Outcome<void> outcome(CURLcode code) {
        if (phase_ == Phase::AwaitingHead) {
            if (code != CURLE_OK && !final_head_arrived()) {
                if (is_request_fault(code) && !awaiting_head()) return failed(Kind::ClientFault, client_text(code));
                return failed(Kind::NotSent, not_sent_text(request_.url));
            }
            // A head without a single body byte: an empty body, or a body
            // that broke off before its first byte.
            begin_body(response_status());
            if (sink_stop_) return from_sink(*sink_stop_);
        }
        if (phase_ == Phase::ReadingRejection) {
            return failed(Kind::Status, "request failed with status code " + std::to_string(rejected_status_) + ": " +
                                            rejection_text(code));
        }
        if (code != CURLE_OK) return failed(Kind::ClientFault, client_text(code));
        if (auto ended = sink_.on_end(); !ended) return from_sink(std::move(ended).failure());
        return {};
    }

    // A body that broke off explains nothing: say only the status. One cut
    // on purpose is kept, and says that it was cut.
    std::string rejection_text(CURLcode code) const {
        if (code != CURLE_OK && !rejection_cut_) return "";
        char* content_type = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &content_type);
        std::string text = decode_body_text(rejection_body_, content_type ? content_type : "");
        if (rejection_cut_) text += " [response body cut after its first 1 MiB]";
        return text;
    }

    // A request went out after the last complete head and no head answered
    // it: the server's answer is unreadable (a malformed status line, say),
    // which is a failure to get a response, not a fault of the request.
    bool awaiting_head() { return request_bytes() > request_bytes_at_head_; }

    // A head that is not interim and not a redirect being followed.
    bool final_head_arrived() const {
        const long status = completed_head_status_;
        return status >= 200 && !(status >= 300 && status <= 399);
    }

    std::string stalled_text() const {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(request_.stall_limit).count();
        return "the transfer of url (" + request_.url + ") stalled: nothing arrived for " + std::to_string(seconds) +
               " s";
    }

    std::string client_text(CURLcode code) const {
        return error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
    }

    const HttpRequest& request_;
    ResponseSink& sink_;
    CurlEasy easy_;
    CurlHeaderList header_list_;
    std::optional<std::string> proxy_url_;
    std::string no_proxy_hosts_;
    StallWatch stall_;
    CURLcode setup_code_ = CURLE_OK;
    char error_buffer_[CURL_ERROR_SIZE] = {};

    ResponseHeadReader head_reader_;
    Phase phase_ = Phase::AwaitingHead;
    long completed_head_status_ = 0;
    long request_bytes_at_head_ = 0;
    long rejected_status_ = 0;
    std::string rejection_body_;
    bool rejection_cut_ = false;
    std::optional<Failure> sink_stop_;
    std::exception_ptr failure_;
};

}  // namespace

std::string not_sent_text(std::string_view url) { return "error sending request for url (" + std::string(url) + ")"; }

Failure kept_or_not_sent(Failure failure, std::string_view url) {
    switch (failure.kind) {
        case Kind::Refused:
        case Kind::Stalled:
        case Kind::Sink:
        case Kind::DiskFull: return failure;
        default: return failed(Kind::NotSent, not_sent_text(url));
    }
}

Outcome<void> send_request(const HttpRequest& request, ResponseSink& sink) { return Transfer(request, sink).run(); }

}  // namespace installer::platform
