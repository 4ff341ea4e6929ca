/*
 * Runs the `download` command against a local HTTP server and checks the file left on disk, the
 * rejection text and the progress messages. Each test sets up a server whose handler shapes the
 * reply and a temporary folder, then passes arguments to run_download_command, which returns the
 * outcome once the command has answered. What the server recorded is read afterwards, to prove
 * what was sent or that nothing was. Handlers capture local bodies by reference, so a body is
 * declared before its server and outlives it.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every message has exactly the four keys, in the documented order, and the
// running total adds up piece by piece.
void expect_consistent_progress(const std::vector<Json>& messages, std::uint64_t size, std::uint64_t total) {
    // A failed ASSERT leaves this helper but not the test that called it. It also keeps front()
    // below from reading an empty list.
    ASSERT_FALSE(messages.empty());
    std::uint64_t so_far = 0;
    for (const auto& message : messages) {
        // The first 12 characters are the brace, the quoted key and its colon, so this pins
        // `progress` as the first key in the text that is sent.
        ASSERT_EQ(message.dump().substr(0, 12), R"({"progress":)") << message.dump();
        std::vector<std::string> keys;
        for (const auto& item : message.items()) keys.push_back(item.key());
        // This order is also alphabetical, so it holds whether the JSON type keeps insertion order
        // or sorts its keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"progress", "progressTotal", "total", "transferSpeed"}));
        // A message with no new bytes fails here, so this helper does not fit a transfer with a
        // long pause, where messages with progress 0 are expected.
        EXPECT_GT(message["progress"].get<std::uint64_t>(), 0u);
        so_far += message["progress"].get<std::uint64_t>();
        // The total includes the current piece: pieces of 16384 and 8192 bytes must report 16384
        // and then 24576.
        EXPECT_EQ(message["progressTotal"].get<std::uint64_t>(), so_far);
        EXPECT_EQ(message["total"].get<std::uint64_t>(), total);
        // Speeds are whole multiples of 1024, and 0 passes as well.
        EXPECT_EQ(message["transferSpeed"].get<std::uint64_t>() % 1024, 0u);
    }
    EXPECT_EQ(so_far, size);
    EXPECT_EQ(messages.front()["transferSpeed"], 0);
}

// Splits the body into 16 KiB pieces with 5 ms between them, so that it does not reach the client
// all at once. A body of 300 KiB makes 19 pieces, the last one 12 KiB, which gives the tests more
// than one progress message to look at.
HttpReply paced(std::string body, HttpReply::Framing framing) {
    HttpReply reply;
    reply.body = std::move(body);
    reply.framing = framing;
    reply.piece_size = 16 * 1024;
    reply.pause_between_pieces = 5ms;
    return reply;
}

}  // namespace

TEST(Download, WritesTheBodyAndReportsEveryPiece) {
    const std::string body = patterned_body(300 * 1024);
    LocalHttpServer server([&](const RecordedRequest&) { return paced(body, HttpReply::Framing::ContentLength); });
    TempDir dir;
    const auto file = dir / "package.zip";

    const auto outcome = run_download_command(download_args(server.url("/package.zip"), file));

    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(file_text(file), body);
    EXPECT_GT(outcome.progress.size(), 1u);
    expect_consistent_progress(outcome.progress, body.size(), body.size());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask can only be read by setting it, so it is put to 0 and restored at once. With a mask
    // of 022 the file must have mode 0644, the same as a file created in the ordinary way with
    // 0666.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(Download, WithoutContentLengthTotalStaysZero) {
    const std::string body = patterned_body(100 * 1024);
    LocalHttpServer server([&](const RecordedRequest&) { return paced(body, HttpReply::Framing::Chunked); });
    TempDir dir;

    const auto outcome = run_download_command(download_args(server.url(), dir / "file"));

    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), body);
    EXPECT_GT(outcome.progress.size(), 1u);
    // A chunked reply announces no length, so `total` must be 0 in each message while the pieces
    // still add up to the whole body.
    expect_consistent_progress(outcome.progress, body.size(), 0);
}

TEST(Download, ReplacesAnExistingFileAndKeepsEmptyBodies) {
    LocalHttpServer server(
        [](const RecordedRequest& request) { return HttpReply::text(200, request.target == "/empty" ? "" : "new"); });
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the download starts. It is longer than "new", and a file that was not truncated would show
    // its tail.
    std::ofstream(dir / "file") << "an older and much longer content";

    EXPECT_EQ(run_download_command(download_args(server.url(), dir / "file")).error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), "new");

    const auto empty = run_download_command(download_args(server.url("/empty"), dir / "empty"));
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir / "empty"));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    // No piece arrives for an empty body, so there is no message, yet the file must still be
    // created.
    EXPECT_TRUE(empty.progress.empty());
}

TEST(Download, FollowsRedirectsAndKeepsOnlyTheFinalBody) {
    LocalHttpServer server([](const RecordedRequest& request) {
        if (request.target == "/final") return HttpReply::text(200, "the package");
        // The redirect carries a body of its own, which would show up in the file if the body of
        // an intermediate reply were written.
        auto reply = HttpReply::text(302, "moved elsewhere");
        reply.headers.emplace_back("Location", "/final");
        return reply;
    });
    TempDir dir;

    EXPECT_EQ(run_download_command(download_args(server.url("/latest"), dir / "file")).error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), "the package");
}

TEST(Download, StatusOutsideSuccessRejectsWithTheBodyTextAndNoFile) {
    struct Case {
        int status;
        std::string content_type;
        std::string body;
        std::string expected;
    };
    // Each expected text is valid UTF-8 whatever the server sent. The Latin-1 byte e9 becomes c3
    // a9, and the byte ff, which can't occur in UTF-8, becomes the replacement character ef bf bd.
    // An empty body still leaves the colon and the space, and 304 is a rejection although it is
    // not an error status.
    const std::vector<Case> cases{
        {404, "text/plain", "Not Found", "request failed with status code 404: Not Found"},
        {500, "text/html; charset=ISO-8859-1", "caf\xe9", "request failed with status code 500: caf\xc3\xa9"},
        {503, "text/plain; charset=\"utf-8\"", "", "request failed with status code 503: "},
        {403, "application/octet-stream", "bad \xff byte",
         "request failed with status code 403: bad \xef\xbf\xbd byte"},
        {304, "text/plain", "", "request failed with status code 304: "},
    };
    for (const auto& c : cases) {
        LocalHttpServer server(
            [&](const RecordedRequest&) { return HttpReply::text(c.status, c.body, c.content_type); });
        TempDir dir;
        const auto outcome = run_download_command(download_args(server.url(), dir / "file"));
        EXPECT_EQ(outcome.error, c.expected);
        EXPECT_FALSE(fs::exists(dir / "file")) << c.status;
        EXPECT_TRUE(outcome.progress.empty());
    }
}

TEST(Download, ConnectionDroppedMidBodyRejectsAndLeavesThePartialFile) {
    const std::string body = patterned_body(64 * 1024);
    for (const auto framing : {HttpReply::Framing::ContentLength, HttpReply::Framing::Chunked}) {
        LocalHttpServer server([&](const RecordedRequest&) {
            auto reply = paced(body, framing);
            // The cut at 40 KiB falls in the middle of the third 16 KiB piece, so the bytes
            // received are not a whole number of pieces.
            reply.drop_after = 40 * 1024;
            return reply;
        });
        TempDir dir;
        const auto outcome = run_download_command(download_args(server.url(), dir / "file"));
        ASSERT_TRUE(outcome.error.has_value());
        // The words "sending request" belong to requests that got no usable reply. Here the reply
        // had begun, so the error must read differently.
        EXPECT_EQ(outcome.error->find("sending request"), std::string::npos) << *outcome.error;
        // The file is not removed on this failure: it keeps exactly the bytes that arrived.
        EXPECT_EQ(file_text(dir / "file"), body.substr(0, 40 * 1024));
    }
}

TEST(Download, SendsExactlyTheRequestItIsGiven) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "ok"); });
    TempDir dir;
    auto with_headers =
        download_args(server.url("/report"), dir / "report", {{"X-Trace", "abc 123"}, {"User-Agent", "Page/1.0"}});
    auto get = download_args(server.url("/get"), dir / "get");
    // Null must count as not given: the checks on the second request below expect a plain GET with
    // no body.
    get["body"] = nullptr;
    get["noProxy"] = nullptr;
    auto empty_value = download_args(server.url("/empty-value"), dir / "empty-value", {{"X-Empty", ""}});

    // The calls run one after another, so the requests below can be matched to them by index.
    for (const auto& args : {with_headers, get, empty_value}) EXPECT_EQ(run_download_command(args).error, std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    // The value contains a space and must arrive unchanged.
    EXPECT_EQ(requests[0].header("X-Trace"), "abc 123");
    EXPECT_EQ(requests[0].header("User-Agent"), "Page/1.0");
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);

    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    std::set<std::string> names;
    for (const auto& header : requests[1].headers) names.insert(header.first);
    // Only what any HTTP client sends; nothing of the command's own.
    EXPECT_EQ(names, (std::set<std::string>{"Host", "Accept"}));

    // The header must be sent with an empty value. Had it been dropped, header() would give
    // nullopt, as it does for the absent ones above.
    EXPECT_EQ(requests[2].header("X-Empty"), "");
}

TEST(Download, RefusesHeadersThatWouldChangeTheRequest) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "ok"); });
    TempDir dir;
    // The first value holds a line break that would start a second header line, the second name
    // contains a space and the third name is empty.
    const std::vector<Json> bad_headers{{{"X-Injected", "a\r\nHost: elsewhere"}}, {{"Bad Name", "x"}}, {{"", "x"}}};
    for (const auto& headers : bad_headers) {
        const auto outcome = run_download_command(download_args(server.url(), dir / "file", headers));
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_NE(outcome.error->find("invalid"), std::string::npos) << *outcome.error;
    }
    // One server serves all three cases, so an empty list shows that none of them sent a request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(dir / "file"));
}

// The file's folder is reached before anything is asked of the server.
TEST(Download, MissingFolderFailsBeforeTheRequest) {
    LocalHttpServer server([](const RecordedRequest&) { return HttpReply::text(200, "content"); });
    TempDir dir;
    auto context = std::make_shared<TestContext>();
    // Set by hand because run_download_command would otherwise take the file's own parent, the
    // missing folder, as the download folder.
    context->downloads = dir.path();
    const auto outcome = run_download_command(download_args(server.url(), dir / "missing" / "file"), context);
    EXPECT_EQ(outcome.error, "No such file or directory (os error 2)");
    EXPECT_TRUE(server.requests().empty());
}

TEST(Download, UnreachableServerIsASendingError) {
    // A port that was just free: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one on bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Reads back the port that was chosen. It is in network byte order, hence the ntohs below.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/package.zip";
    TempDir dir;

    const auto outcome = run_download_command(download_args(url, dir / "file"));
    EXPECT_EQ(outcome.error, "error sending request for url (" + url + ")");
    EXPECT_FALSE(fs::exists(dir / "file"));

    // An unusable URL is the client's complaint, not a failure to send.
    const auto malformed = run_download_command(download_args("not a url at all", dir / "file"));
    ASSERT_TRUE(malformed.error.has_value());
    EXPECT_EQ(malformed.error->find("sending request"), std::string::npos) << *malformed.error;
}

TEST(Download, GoesOnWhenThePageHasGone) {
    const std::string body = patterned_body(64 * 1024);
    LocalHttpServer server([&](const RecordedRequest&) { return paced(body, HttpReply::Framing::ContentLength); });
    TempDir dir;
    auto context = std::make_shared<TestContext>();
    // Delivery of the progress messages fails, and this must not stop the transfer or turn its
    // answer into an error.
    context->recorder->deliverable = false;

    EXPECT_EQ(run_download_command(download_args(server.url(), dir / "file"), context).error, std::nullopt);
    EXPECT_EQ(file_text(dir / "file"), body);
}

TEST(Download, SeveralAtOnceKeepTheirOwnState) {
    LocalHttpServer server([](const RecordedRequest& request) {
        // The target names the size in KiB: "/40" gives 40960 bytes. Different sizes make a mix-up
        // between downloads visible in the totals.
        const std::size_t size = std::stoul(request.target.substr(1)) * 1024;
        return paced(patterned_body(size), HttpReply::Framing::ContentLength);
    });
    TempDir dir;
    const std::vector<std::size_t> sizes_kib{40, 90, 150};
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // vector never reallocates.
    std::vector<DownloadOutcome> outcomes(sizes_kib.size());
    std::vector<std::thread> downloads;
    for (std::size_t i = 0; i < sizes_kib.size(); ++i) {
        // The index is captured by value, since the loop changes it while the thread runs.
        downloads.emplace_back([&, i] {
            const auto name = std::to_string(sizes_kib[i]);
            outcomes[i] = run_download_command(download_args(server.url("/" + name), dir / name));
        });
    }
    for (auto& download : downloads) download.join();

    for (std::size_t i = 0; i < sizes_kib.size(); ++i) {
        const std::size_t size = sizes_kib[i] * 1024;
        EXPECT_EQ(outcomes[i].error, std::nullopt);
        EXPECT_EQ(file_text(dir / std::to_string(sizes_kib[i])), patterned_body(size));
        expect_consistent_progress(outcomes[i].progress, size, size);
    }
}
