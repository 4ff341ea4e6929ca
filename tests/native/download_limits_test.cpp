/*
 * Checks the limits on a transfer: how much of a rejection's body is kept, how long a silence may
 * last, and how the speed is reported during one. Tests that need a short stall limit build an
 * HttpRequest and call send_request with a collecting sink, while the others run the whole
 * `download` command. The local server misbehaves on request, by never ending a body, going silent
 * after a set number of bytes or sending a broken status line. Its count of sent bytes then shows
 * when the client hung up.
 */
#include <gtest/gtest.h>

#include <thread>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "platform/http_request.hpp"
#include "temp_dir.hpp"
#include "wait_until.hpp"

using namespace installer::testing;
using namespace std::chrono_literals;
namespace platform = installer::platform;

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// Keeps the body in memory and accepts each piece, so a failed transfer in these tests does not
// come from the sink.
class CollectingSink final : public platform::ResponseSink {
public:
    platform::Outcome<void> on_piece(std::string_view piece) override {
        body.append(piece);
        return {};
    }
    std::string body;
};

std::string sending_error(const std::string& url) { return "error sending request for url (" + url + ")"; }

// The server's side of the connection has ended: the client hung up.
std::size_t body_bytes_sent_once_closed(const LocalHttpServer& server) {
    EXPECT_TRUE(wait_until([&] { return !server.body_bytes_sent().empty(); }));
    const auto sent = server.body_bytes_sent();
    // A wait that ran out only records a failure and goes on, so the list may still be empty here.
    return sent.empty() ? 0 : sent.front();
}

}  // namespace

TEST(DownloadLimits, ARejectionKeepsOnlyTheFirstMebibyteOfItsBody) {
    const std::string pattern = patterned_body(64 * 1024);
    // Sixteen copies of the 64 KiB pattern make exactly 1 MiB, so the loop does not overshoot.
    const std::string first_mebibyte = [&] {
        std::string text;
        while (text.size() < mebibyte) text += pattern;
        return text;
    }();
    struct Case {
        std::string name;
        std::string body;
        bool endless;
        std::string expected_text;
    };
    // The limit is inclusive: 1048576 bytes are kept without a note, while at 1048577 the final
    // "z" is dropped and the note takes its place.
    const std::vector<Case> cases{
        {"exactly one MiB is whole", first_mebibyte, false, first_mebibyte},
        {"one byte more is cut", first_mebibyte + "z", false,
         first_mebibyte + " [response body cut after its first 1 MiB]"},
        {"an endless body is cut", pattern, true, first_mebibyte + " [response body cut after its first 1 MiB]"},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const RecordedRequest&) {
            auto reply = HttpReply::text(500, c.body);
            // Chunked framing announces no length, so the client has to count the bytes it
            // receives.
            reply.framing = HttpReply::Framing::Chunked;
            reply.piece_size = 16 * 1024;
            reply.endless = c.endless;
            return reply;
        });
        TempDir dir;
        const auto outcome = run_download_command(download_args(server.url(), dir / "file"));
        EXPECT_EQ(outcome.error, "request failed with status code 500: " + c.expected_text) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "file")) << c.name;
        // The client stopped reading: the endless server got to hang up.
        EXPECT_LT(body_bytes_sent_once_closed(server), 32 * mebibyte) << c.name;
    }
}

// A stall is not a request that was never sent: the page must not try it
// again through another route and keep the user waiting a second limit.
TEST(DownloadLimits, ASilentServerIsAStallOnceTheStallLimitPasses) {
    struct Case {
        std::string name;
        int status;
        std::size_t silent_after;
    };
    for (const Case& c : {Case{"mid-body", 200, 32 * 1024}, Case{"in a rejection's body", 503, 1024}}) {
        const std::string body = patterned_body(64 * 1024);
        LocalHttpServer server([&](const RecordedRequest&) {
            auto reply = HttpReply::text(c.status, body);
            reply.piece_size = 1024;
            reply.stall_after = c.silent_after;
            return reply;
        });
        CollectingSink sink;
        platform::HttpRequest request;
        request.url = server.url("/package.zip");
        // Short enough for a test. The limit is a field of the request, which is why this test
        // does not go through the command.
        request.stall_limit = 1s;

        const auto sent = platform::send_request(request, sink);
        ASSERT_FALSE(sent) << c.name;
        EXPECT_EQ(sent.failure().kind, platform::Failure::Kind::Stalled) << c.name;
        EXPECT_EQ(sent.failure().text, "the transfer of url (" + request.url + ") stalled: nothing arrived for 1 s")
            << c.name;
        EXPECT_EQ(sent.failure().text.find("sending request for url"), std::string::npos) << c.name;
        // With status 200 the sink gets all that came before the silence. The body of a 503 must
        // not reach it, or it would be taken for content.
        EXPECT_EQ(sink.body, c.status == 200 ? body.substr(0, c.silent_after) : "") << c.name;
        EXPECT_EQ(body_bytes_sent_once_closed(server), c.silent_after) << c.name;
    }
}

TEST(DownloadLimits, ASlowButMovingBodyNeverTimesOut) {
    // One byte a second averages under a byte per second over the limit,
    // yet no gap between bytes reaches it.
    LocalHttpServer server([](const RecordedRequest&) {
        auto reply = HttpReply::text(200, "slow");
        reply.piece_size = 1;
        reply.pause_between_pieces = 1s;
        return reply;
    });
    CollectingSink sink;
    platform::HttpRequest request;
    request.url = server.url();
    // The four bytes need about 3 s with their pauses, which is longer than this limit. The
    // transfer passes because each gap is about 1 s, so the limit can't be one on the total time.
    request.stall_limit = 2s;

    EXPECT_TRUE(platform::send_request(request, sink));
    EXPECT_EQ(sink.body, "slow");
}

TEST(DownloadLimits, TheSpeedFallsToZeroWhileNoByteArrives) {
    const std::string body = patterned_body(1 * mebibyte);
    // This is 40 whole pieces of 16 KiB, sent over about 0.8 s, so a speed can be measured before
    // the silence begins.
    constexpr std::size_t silent_after = 640 * 1024;
    LocalHttpServer server([&](const RecordedRequest&) {
        HttpReply reply;
        reply.body = body;
        reply.piece_size = 16 * 1024;
        reply.pause_between_pieces = 20ms;
        reply.stall_after = silent_after;
        return reply;
    });
    TempDir dir;
    auto context = std::make_shared<TestContext>();
    DownloadOutcome outcome;
    // Runs on its own thread because this one has to watch the messages and then let the server go
    // on.
    std::thread download([&] { outcome = run_download_command(download_args(server.url(), dir / "file"), context); });

    const auto zero_at_the_pause = [&] {
        // The download is still adding messages while this reads them.
        std::lock_guard lock(context->recorder->mutex);
        bool moving = false;
        for (const auto& message : context->recorder->messages) {
            // A speed other than 0 must have been seen first, so that the zero found below is a
            // fall and not the zero a download starts with.
            moving = moving || message["transferSpeed"] != 0;
            if (moving && message == Json{{"progress", 0},
                                          {"progressTotal", silent_after},
                                          {"total", body.size()},
                                          {"transferSpeed", 0}}) {
                return true;
            }
        }
        return false;
    };
    // Must not be an ASSERT: leaving the test with the thread unjoined would end the whole
    // process.
    EXPECT_TRUE(wait_until(zero_at_the_pause));
    // The server stays silent until this call, so it has to come before the join.
    server.resume_stalled();
    download.join();

    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), body);
    EXPECT_EQ(outcome.progress.back()["progressTotal"], body.size());
}

TEST(DownloadLimits, AnUnreadableStatusLineIsASendingError) {
    // A status that is not a number, one with four digits, an unknown protocol version and a line
    // that is not HTTP at all.
    for (const std::string line : {"HTTP/1.1 abc", "HTTP/1.1 2000 OK", "HTTP/7 200 OK", "garbage"}) {
        LocalHttpServer server([&](const RecordedRequest&) {
            auto reply = HttpReply::text(200, "body");
            reply.status_line = line;
            return reply;
        });
        TempDir dir;
        const auto url = server.url("/package.zip");
        // The error is the same as for a server that can't be reached, since no usable reply ever
        // began.
        EXPECT_EQ(run_download_command(download_args(url, dir / "file")).error, sending_error(url)) << line;
        EXPECT_FALSE(std::filesystem::exists(dir / "file")) << line;
    }
}
