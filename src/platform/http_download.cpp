#include "platform/http_download.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/curl_handle.hpp"
#include "platform/stall_watch.hpp"
#include "platform/system_proxy.hpp"
#include "platform/text_decoding.hpp"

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

bool is_token_char(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header text goes on the wire as it is, so anything that could end a line
// (or name a header wrongly) is refused before a byte is sent.
std::optional<std::string> header_problem(const std::string& name, const std::string& value) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
        return "invalid HTTP header name \"" + name + "\"";
    }
    if (std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
        return "invalid value for HTTP header \"" + name + "\"";
    }
    return std::nullopt;
}

bool has_header(const DownloadRequest& request, std::string_view wanted) {
    return std::ranges::any_of(request.headers, [&](const auto& header) {
        return std::ranges::equal(header.first, wanted, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    });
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
        case CURLE_TOO_MANY_REDIRECTS:
            return true;
        default:
            return false;
    }
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// A header of the response being read (the last head libcurl received).
std::optional<std::string> response_header(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    return std::string(header->value);
}

class Transfer {
public:
    Transfer(const DownloadRequest& request, DownloadSink& sink)
        : request_(request), sink_(sink), stall_(request.stall_limit, [this] { return tick(); }) {}

    std::optional<std::string> run() {
        easy_ = make_curl_easy();
        if (!easy_) return std::string("the HTTP client could not be set up");
        for (const auto& [name, value] : request_.headers) {
            if (auto problem = header_problem(name, value)) return problem;
        }
        if (const CURLcode code = configure(); code != CURLE_OK) return client_text(code);

        const CURLcode code = curl_easy_perform(easy_.get());
        if (failure_) std::rethrow_exception(failure_);
        if (stop_reason_) return stop_reason_;
        if (stall_.stalled()) return sending_failed();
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
        if (setup_code_ == CURLE_OK) setup_code_ = stall_.attach(easy_.get());
        if (request_.direct) {
            set(CURLOPT_PROXY, "");
            set(CURLOPT_NOPROXY, "*");
        } else if ((system_proxy_ = system_proxy_for(request_.url))) {
            set(CURLOPT_PROXY, system_proxy_->c_str());
        }
        // With no system proxy named, libcurl still reads the proxy
        // environment variables itself.
        if (request_.body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
            set(CURLOPT_POSTFIELDS, request_.body->data());
        }
        set_headers();
        return setup_code_;
    }

    void set_headers() {
        for (const auto& [name, value] : request_.headers) {
            // "Name;" is libcurl's way to send a header with an empty value;
            // "Name:" would remove it instead.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            append_header(header_list_, line.c_str());
        }
        if (request_.body) {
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

    // The final head has arrived with `status`: either the body streams into
    // the sink, or it is kept to explain the failure.
    void begin_body(long status) {
        if (!is_success(status) && !sink_.judges_status(status)) {
            phase_ = Phase::ReadingRejection;
            rejected_status_ = status;
            return;
        }
        phase_ = Phase::Streaming;
        curl_off_t length = -1;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const ResponseHead head{
            .status = status,
            .content_length = length > 0 ? static_cast<std::uint64_t>(length) : 0,
            .etag = response_header(easy_.get(), "ETag"),
            .last_modified = response_header(easy_.get(), "Last-Modified"),
            .content_range = response_header(easy_.get(), "Content-Range"),
        };
        stop_reason_ = sink_.on_head(head);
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

    bool tick() {
        if (phase_ != Phase::Streaming || stop_reason_) return true;
        try {
            sink_.on_tick();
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
            if (!transfer.stop_reason_) transfer.stop_reason_ = transfer.sink_.on_piece({data, size});
        } catch (...) {
            transfer.failure_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        return transfer.stop_reason_ ? CURL_WRITEFUNC_ERROR : size;
    }

    std::optional<std::string> outcome(CURLcode code) {
        if (phase_ == Phase::AwaitingHead) {
            if (code != CURLE_OK && !final_head_arrived()) {
                return is_request_fault(code) && !awaiting_head() ? client_text(code) : sending_failed();
            }
            // A head without a single body byte: an empty body, or a body
            // that broke off before its first byte.
            begin_body(response_status());
            if (stop_reason_) return stop_reason_;
        }
        if (phase_ == Phase::ReadingRejection) {
            return "request failed with status code " + std::to_string(rejected_status_) + ": " + rejection_text(code);
        }
        if (code != CURLE_OK) return client_text(code);
        return sink_.on_end();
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

    std::string sending_failed() const { return "error sending request for url (" + request_.url + ")"; }

    std::string client_text(CURLcode code) const {
        return error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code));
    }

    const DownloadRequest& request_;
    DownloadSink& sink_;
    CurlEasy easy_;
    CurlHeaderList header_list_;
    std::optional<std::string> system_proxy_;
    StallWatch stall_;
    CURLcode setup_code_ = CURLE_OK;
    char error_buffer_[CURL_ERROR_SIZE] = {};

    Phase phase_ = Phase::AwaitingHead;
    long completed_head_status_ = 0;
    long request_bytes_at_head_ = 0;
    long rejected_status_ = 0;
    std::string rejection_body_;
    bool rejection_cut_ = false;
    std::optional<std::string> stop_reason_;
    std::exception_ptr failure_;
};

}  // namespace

std::optional<std::string> run_download(const DownloadRequest& request, DownloadSink& sink) {
    return Transfer(request, sink).run();
}

}  // namespace installer::platform
