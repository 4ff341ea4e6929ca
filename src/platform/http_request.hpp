#pragma once

// Every HTTP request this program makes goes through here, on libcurl: the
// native download, the page's HTTP client, the upload and the crash report.
// One place decides what may go on the wire (HTTP and HTTPS only, redirects
// within them, method and header text that cannot end a line or reframe
// the message), which proxy
// carries the request, when a silent transfer is given up, and what "not
// sent" means. Callers only say what the request is and what to do with the
// body that comes back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build_settings.hpp"
#include "platform/outcome.hpp"
#include "platform/response_head.hpp"

namespace installer::platform {

// Which proxy carries a request.
struct EnvironmentProxy {};  // libcurl's own reading of the proxy environment variables
struct SystemProxy {};       // the system's settings: environment, desktop, PAC
struct NoProxy {};           // direct, whatever any setting says
struct ExplicitProxy {
    std::string url;       // every scheme goes through it
    std::string no_proxy;  // comma-separated hosts (or host:port) that go direct
};
using ProxyChoice = std::variant<EnvironmentProxy, SystemProxy, NoProxy, ExplicitProxy>;

struct HttpRequest {
    std::string url;
    std::string method;    // empty: GET, or POST when a body is given
    HeaderFields headers;  // added as given, nothing else of ours
    std::optional<std::string> body;
    ProxyChoice proxy = EnvironmentProxy{};
    bool decode_compressed = false;  // offer every encoding libcurl decodes
    std::chrono::milliseconds stall_limit = settings::HTTP_STALL_LIMIT;
    // libcurl's low-speed rule: slower than this for that long ends the
    // exchange, so a server cannot hold it by trickling a byte now and then.
    long low_speed_bytes_per_second = settings::HTTP_LOW_SPEED_BYTES_PER_SECOND;
    std::chrono::seconds low_speed_time = settings::HTTP_LOW_SPEED_TIME;
    std::optional<std::chrono::milliseconds> connect_limit;
    std::optional<std::chrono::milliseconds> time_limit;  // the whole exchange, however lively
};

// Progress counters as libcurl keeps them (raw bytes, totals 0 when unknown).
struct TransferCounts {
    std::uint64_t download_total = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t upload_total = 0;
    std::uint64_t uploaded = 0;
};

// Receives the final response. Every hook may answer a failure, which ends
// the transfer with exactly its text; a hook a sink does not need does nothing.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // A status outside 200-299 that the sink judges itself: its head goes to
    // on_head like a success, instead of ending the transfer as a failure.
    virtual bool judges_status(long) const { return false; }
    virtual Outcome<void> on_head(const ResponseHead&) { return {}; }
    virtual Outcome<void> on_piece(std::string_view) { return {}; }
    virtual Outcome<void> on_end() { return {}; }
    // Called between pieces and about once a second while none arrive, in
    // every phase of the exchange, so a sink can report an upload's progress
    // or tell a pause from a slow stream.
    virtual void on_tick(const TransferCounts&) {}
};

// The text of a request that could not be sent.
std::string not_sent_text(std::string_view url);

// For callers that answer the page with fewer distinctions than the download:
// a refusal, a stall, a full disk and a sink's own text stay as they are;
// every other failure of the connection or the client is NotSent, in
// not_sent_text's words, which the page answers by trying once more without
// a proxy.
Failure kept_or_not_sent(Failure failure, std::string_view url);

// Runs the exchange on the calling thread. Success when the whole body went
// through the sink; otherwise why not, by the failure's kind:
// - Refused: a method or header name that is not an HTTP token, a header
//   value holding a control character other than tab, or a Host,
//   Content-Length, Transfer-Encoding or Connection header: "invalid HTTP
//   method \"M\"", "invalid HTTP header name \"N\"", "invalid value for HTTP
//   header \"N\"" or "the HTTP header \"N\" is the client's own and cannot
//   be given";
// - NotSent: not_sent_text(url);
// - Stalled: "the transfer of url (URL) stalled: nothing arrived for N s";
// - Status: "request failed with status code N: <body as text>"; only the
//   first MiB of that body is read, and a text cut there says so;
// - ClientFault and Sink: libcurl's or the sink's text; a sink's DiskFull
//   stays DiskFull.
// Exceptions thrown by the sink or a streamed body come out of this call.
Outcome<void> send_request(const HttpRequest& request, ResponseSink& sink);

}  // namespace installer::platform
