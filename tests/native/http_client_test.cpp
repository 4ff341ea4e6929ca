/*
 * Checks when send_http_request gives up on a response: a body over its limit, a server that falls
 * silent, and a status line that cannot be read. Each test scripts the replies of a
 * LocalHttpServer and compares the error text with the URL it asked for. Where it matters how much
 * was transferred, the test waits until the server has recorded its count of body bytes, which
 * happens only after the connection's reply has ended.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "shell/http_client.hpp"
#include "wait_until.hpp"

using namespace installer::testing;
using namespace std::chrono_literals;
using installer::shell::HttpRequest;
using installer::shell::HttpResponse;
using installer::shell::send_http_request;

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// Compresses in a single deflate call, which works because deflateBound sizes the output for the
// worst case. Anything but Z_STREAM_END gives an empty string, so callers have to check for that.
std::string gzipped(const std::string& text) {
    z_stream stream{};
    // 15 + 16: the largest window, wrapped as gzip.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&stream, text.size()), '\0');
    // zlib declares its input pointer as non-const but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : "";
}

HttpRequest get(std::string url, std::chrono::milliseconds stall_limit = installer::settings::HTTP_STALL_LIMIT) {
    HttpRequest request;
    request.url = std::move(url);
    request.stall_limit = stall_limit;
    return request;
}

// Turns a success into text as well, so an unexpected one shows its status in the failed
// comparison.
std::string error_of(const installer::platform::Outcome<HttpResponse>& result) {
    if (!result) return result.failure().text;
    return "resolved with status " + std::to_string(result->status);
}

}  // namespace

TEST(HttpClient, ABodyPastItsLimitIsRefusedAndNoLongerRead) {
    // Small on the wire and 64 MiB once unpacked: for a limit between the two, only counting the
    // unpacked bytes catches it.
    const std::string bomb = gzipped(std::string(64 * mebibyte, '\0'));
    ASSERT_FALSE(bomb.empty());
    ASSERT_LT(bomb.size(), 1 * mebibyte);
    struct Case {
        std::string name;
        HttpReply reply;
        std::optional<std::uint64_t> limit;  // none: the build's own
        bool accepted;
    };
    auto bomb_reply = HttpReply::text(200, bomb, "application/json");
    bomb_reply.headers.emplace_back("Content-Encoding", "gzip");
    auto endless_reply = HttpReply::text(200, patterned_body(64 * 1024));
    // Without a Content-Length the client has no announced size to refuse and must count what
    // arrives.
    endless_reply.framing = HttpReply::Framing::CloseDelimited;
    endless_reply.piece_size = 16 * 1024;
    endless_reply.endless = true;
    const std::vector<Case> cases{
        {"a gzip bomb", bomb_reply, std::nullopt, false},
        {"an endless body", endless_reply, std::nullopt, false},
        {"a body of exactly the limit", HttpReply::text(200, std::string(1000, 'a')), 1000, true},
        {"one byte more", HttpReply::text(200, std::string(1001, 'a')), 1000, false},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const RecordedRequest&) { return c.reply; });
        HttpRequest request = get(server.url("/time"));
        if (c.limit) request.body_limit = *c.limit;

        const auto result = send_http_request(request);
        if (c.accepted) {
            // The limit is inclusive: 1000 bytes pass a limit of 1000, while 1001 do not.
            EXPECT_EQ(result->body.size(), *c.limit) << c.name;
            continue;
        }
        EXPECT_EQ(error_of(result), "the response body from " + request.url + " is larger than the limit of " +
                                        std::to_string(request.body_limit) + " bytes")
            << c.name;
        // The server's side ends only once the client has hung up.
        ASSERT_TRUE(wait_until([&] { return !server.body_bytes_sent().empty(); })) << c.name;
        // The server counts what its socket accepted, not what the client read, so the allowance
        // leaves room for data still sitting in socket buffers.
        EXPECT_LT(server.body_bytes_sent().front(), request.body_limit + 32 * mebibyte) << c.name;
    }
}

TEST(HttpClient, SilenceEndsTheRequestButSlownessDoesNot) {
    LocalHttpServer server([](const RecordedRequest& request) {
        auto reply = HttpReply::text(200, request.target == "/silent" ? patterned_body(8 * 1024) : "slow");
        reply.piece_size = 1;
        // Four pieces of 1024 bytes reach the 4096 mark, and the server then waits until the
        // client hangs up. That is why the count checked below is exactly 4096.
        if (request.target == "/silent") {
            reply.piece_size = 1024;
            reply.stall_after = 4096;
        } else {
            // Under a byte a second on average, yet no gap reaches the limit.
            reply.pause_between_pieces = 1s;
        }
        return reply;
    });

    const HttpRequest silent = get(server.url("/silent"), 1s);
    EXPECT_EQ(error_of(send_http_request(silent)),
              "the transfer of url (" + silent.url + ") stalled: nothing arrived for 1 s");
    ASSERT_TRUE(wait_until([&] { return !server.body_bytes_sent().empty(); }));
    EXPECT_EQ(server.body_bytes_sent().front(), 4096u);

    // The four bytes of "slow" go out singly with three pauses of 1 s. The transfer takes about 3
    // s, longer than the 2 s limit, so it passes only if the limit applies to each gap and not to
    // the whole request.
    const auto slow = send_http_request(get(server.url("/slow"), 2s));
    ASSERT_TRUE(slow.ok()) << error_of(slow);
    EXPECT_EQ(slow->body, "slow");
}

TEST(HttpClient, AnUnreadableStatusLineIsASendingError) {
    // A status that is no number, one with four digits, and a line without any HTTP version. The
    // rest of the reply is well formed, so the status line alone causes the error.
    for (const std::string line : {"HTTP/1.1 abc", "HTTP/1.1 2000 OK", "garbage"}) {
        LocalHttpServer server([&](const RecordedRequest&) {
            auto reply = HttpReply::text(200, "{}");
            reply.status_line = line;
            return reply;
        });
        const auto url = server.url("/latest-mac.yml");
        EXPECT_EQ(error_of(send_http_request(get(url))), "error sending request for url (" + url + ")") << line;
    }
}
