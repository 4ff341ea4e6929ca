#pragma once

// One streaming HTTP transfer on libcurl: the request as given, the body
// handed to a sink piece by piece as it arrives. Redirects are followed,
// TLS is verified, and a transfer ends only when it goes silent (no byte for
// the stall limit), never for being slow.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build_settings.hpp"

namespace installer::platform {

struct DownloadRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // added as given, nothing else of ours
    std::optional<std::string> body;                           // present: a POST carrying exactly this
    bool direct = false;                                       // true: every proxy setting ignored
    std::chrono::milliseconds stall_limit = settings::HTTP_STALL_LIMIT;
};

struct ResponseHead {
    long status = 0;
    std::uint64_t content_length = 0;  // 0 when the response declares none
    // What a later request for the rest of the body needs to know.
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_range;
};

// Receives a successful response. Every hook may answer an error text, which
// ends the transfer with exactly that text.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // A status outside 200-299 that the sink judges itself: its head goes to
    // on_head like a success, instead of ending the transfer as a failure.
    virtual bool judges_status(long) const { return false; }
    virtual std::optional<std::string> on_head(const ResponseHead& head) = 0;
    virtual std::optional<std::string> on_piece(std::string_view piece) = 0;
    virtual std::optional<std::string> on_end() = 0;
    // Called between pieces and about once a second while none arrive, so a
    // sink can tell a pause from a slow stream.
    virtual void on_tick() {}
};

// Runs the transfer on the calling thread. Nothing when the whole body went
// through the sink; otherwise why not:
// - "request failed with status code N: <body as text>" for a final status
//   outside 200-299 that the sink does not judge (it then sees nothing);
//   only the first MiB of that body is read, and a text cut there says so;
// - "error sending request for url (URL)" when the request could not be sent,
//   no readable response head arrived, or the transfer went silent;
// - a sink's own text, or the client's text for every other failure.
// Exceptions thrown by the sink come out of this call.
std::optional<std::string> run_download(const DownloadRequest& request, DownloadSink& sink);

}  // namespace installer::platform
