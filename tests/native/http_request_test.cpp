/*
 * Puts the same methods and headers through three ways of sending a request
 * (platform::send_request, the download command and shell::send_http_request) and expects the same
 * outcome from each. Text that must be refused is tried against a RawSocketServer, which can show
 * that not even a connection was opened. Text that must be accepted goes to a LocalHttpServer,
 * which records what arrived. The callers() table hides the differences between the three by
 * reducing each result to a string: "sent" or the error.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "platform/http_request.hpp"
#include "platform/owned_fd.hpp"
#include "shell/http_client.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace platform = installer::platform;
namespace shell = installer::shell;

namespace {

// A listening socket nobody answers on: whatever reached it, a connection or
// a single byte, is there to be read once the client has returned.
class RawSocketServer {
public:
    // The port is left at zero, so the system picks a free one and getsockname reads it back. Once
    // listen has succeeded the kernel completes connections by itself, so they queue up for
    // received() without anyone accepting them.
    RawSocketServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_.get() < 0 ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 16) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/report"; }

    // Every connection made so far, and the bytes each carried.
    std::vector<std::string> received() const {
        std::vector<std::string> connections;
        pollfd pending{listener_.get(), POLLIN, 0};
        // A zero timeout takes only connections already in the queue, so this is to be called
        // after the client has returned.
        while (::poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0) {
            const platform::OwnedFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            std::string bytes;
            pollfd readable{client.get(), POLLIN, 0};
            char chunk[4096];
            ssize_t got = 0;
            // Reading stops at the end of the stream, on an error, or after 100 ms without data,
            // so a connection that is still open cannot hang the test.
            while (::poll(&readable, 1, 100) > 0 && (got = ::recv(client.get(), chunk, sizeof chunk, 0)) > 0) {
                bytes.append(chunk, static_cast<std::size_t>(got));
            }
            // A connection that carried nothing is kept as an empty string, so it still counts as
            // contact.
            connections.push_back(std::move(bytes));
        }
        return connections;
    }

private:
    platform::OwnedFd listener_;
    std::uint16_t port_ = 0;
};

// One method and header to try, with the exact error text expected from each caller that can
// express it.
struct HeaderCase {
    std::string name;
    std::string method;  // empty: the caller's own
    std::string header_name;
    std::string header_value;
    std::string error;
};

// How each caller takes a method and one header; the error it answers.
struct Caller {
    std::string name;
    // False where the caller picks the method itself; cases about the method are then skipped.
    bool takes_method;
    std::function<std::string(const std::string& url, const HeaderCase&)> send;
};

std::vector<Caller> callers() {
    return {
        {"request path (upload, crash report)", true,
         [](const std::string& url, const HeaderCase& c) {
             platform::HttpRequest request;
             request.url = url;
             // Passed on even when empty. The header cases leave it empty and expect an error
             // about the header, so an empty method must not be reported as invalid.
             request.method = c.method;
             request.headers = {{c.header_name, c.header_value}};
             request.body = "{}";
             platform::ResponseSink unread;
             const auto sent = platform::send_request(request, unread);
             if (sent) return std::string("sent");
             // The kind is checked as well as the text: a failure of another kind gets a prefix,
             // so it cannot pass as a refusal.
             if (sent.failure().kind != platform::Failure::Kind::Refused) return "not refused: " + sent.failure().text;
             return sent.failure().text;
         }},
        {"native download", false,
         [](const std::string& url, const HeaderCase& c) {
             // A fresh folder for each call, so no earlier download's file is in the way.
             TempDir dir;
             const auto outcome =
                 run_download_command(download_args(url, dir / "file", Json{{c.header_name, c.header_value}}));
             return outcome.error.value_or("sent");
         }},
        {"page's HTTP client", true,
         [](const std::string& url, const HeaderCase& c) {
             shell::HttpRequest request;
             request.url = url;
             // Left alone when the case names none, which keeps the default method of the request.
             if (!c.method.empty()) request.method = c.method;
             request.headers = {{c.header_name, c.header_value}};
             const auto result = shell::send_http_request(request);
             return result ? std::string("sent") : result.failure().text;
         }},
    };
}

}  // namespace

TEST(HttpRequest, MethodAndHeaderTextThatCouldEndALineOrReframeTheMessageIsRefusedBeforeAnythingIsSent) {
    // Written out unchecked, the value "1\r\nX-Injected: 2" would end its line and start a second
    // header, and a CRLF in the method could put a whole request in front of the real one. Errors
    // about a method or a name quote it in full, while those about a value name only the header.
    // The last four headers are refused in whatever case they are spelled. The NUL case gives its
    // length of 3 explicitly, as a plain literal would stop after "1".
    const std::vector<HeaderCase> cases{
        {"CRLF in the method", "GET /admin HTTP/1.1\r\nHost: a\r\n\r\nPOST", "X-Tag", "1",
         "invalid HTTP method \"GET /admin HTTP/1.1\r\nHost: a\r\n\r\nPOST\""},
        {"space in the method", "GE T", "X-Tag", "1", "invalid HTTP method \"GE T\""},
        {"CRLF in a header name", "", "X-Tag\r\nX-Injected", "1", "invalid HTTP header name \"X-Tag\r\nX-Injected\""},
        {"colon in a header name", "", "X-Tag: 2\r\nX", "1", "invalid HTTP header name \"X-Tag: 2\r\nX\""},
        {"empty header name", "", "", "1", "invalid HTTP header name \"\""},
        {"non-ASCII header name", "", "X-T\xc3\xa4g", "1", "invalid HTTP header name \"X-T\xc3\xa4g\""},
        {"CRLF in a header value", "", "X-Tag", "1\r\nX-Injected: 2", "invalid value for HTTP header \"X-Tag\""},
        {"LF alone in a header value", "", "X-Tag", "1\nX-Injected: 2", "invalid value for HTTP header \"X-Tag\""},
        {"CR alone in a header value", "", "X-Tag", "1\r", "invalid value for HTTP header \"X-Tag\""},
        {"NUL in a header value", "", "X-Tag", std::string("1\0X", 3), "invalid value for HTTP header \"X-Tag\""},
        {"vertical tab in a header value", "", "X-Tag", "1\v2", "invalid value for HTTP header \"X-Tag\""},
        {"form feed in a header value", "", "X-Tag", "1\f2", "invalid value for HTTP header \"X-Tag\""},
        {"DEL in a header value", "", "X-Tag", "1\x7f", "invalid value for HTTP header \"X-Tag\""},
        {"escape in a header value", "", "X-Tag", "\x1b[2J", "invalid value for HTTP header \"X-Tag\""},
        {"a length of the caller's", "", "Content-Length", "2",
         "the HTTP header \"Content-Length\" is the client's own and cannot be given"},
        {"a chunked body of the caller's", "", "transfer-encoding", "chunked",
         "the HTTP header \"transfer-encoding\" is the client's own and cannot be given"},
        {"another host", "", "HOST", "metadata.internal",
         "the HTTP header \"HOST\" is the client's own and cannot be given"},
        {"the connection's handling", "", "Connection", "keep-alive, Upgrade",
         "the HTTP header \"Connection\" is the client's own and cannot be given"},
    };
    for (const auto& caller : callers()) {
        for (const auto& c : cases) {
            if (!c.method.empty() && !caller.takes_method) continue;
            // A new server for each case, so whatever it received can only come from this one
            // call.
            RawSocketServer server;
            EXPECT_EQ(caller.send(server.url(), c), c.error) << caller.name << ": " << c.name;
            // Compared with an empty list, not with a list of empty strings: opening a connection
            // and sending nothing fails too.
            EXPECT_EQ(server.received(), std::vector<std::string>()) << caller.name << ": " << c.name;
        }
    }
}

TEST(HttpRequest, EveryTokenCharacterAndAnyValueByteButControlsReachTheServerAsGiven) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "ok"); });
    // The name mixes the punctuation allowed in a token with digits and letters. The value holds a
    // tab, spaces, a two-byte UTF-8 character and the bare bytes 0x80 and 0xff, which are not
    // valid UTF-8 by themselves. It begins and ends with a letter because the server trims blanks
    // at both ends.
    const HeaderCase allowed{"token characters", "PATCH", "X-!#$%&'*+-.^_`|~0aZ", "tab\there \xc3\xa9 \x80\xff end",
                             ""};
    for (const auto& caller : callers()) {
        EXPECT_EQ(caller.send(server.url("/report"), allowed), "sent") << caller.name;
        // The server is shared, but the callers run one after another and a request is recorded
        // before its reply is sent, so the last entry belongs to this caller.
        const auto received = server.requests().back();
        EXPECT_EQ(received.header(allowed.header_name), allowed.header_value) << caller.name;
        if (caller.takes_method) {
            EXPECT_EQ(received.method, "PATCH") << caller.name;
        }
    }
}
