/*
 * Starts a shell while a download is held half way and checks which descriptors the shell got. One
 * thread runs the download against a local server that stalls after 16 KiB of a 64 KiB body; the
 * main thread waits for the first recorded message, then looks at the client socket and runs the
 * shell. The server is resumed and the thread joined after that, so the connection is still open
 * when the shell starts.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "platform/owned_fd.hpp"
#include "platform/process_runner.hpp"
#include "temp_dir.hpp"
#include "wait_until.hpp"

using namespace installer::testing;
namespace platform = installer::platform;

namespace {

// Our descriptors connected to `port` on 127.0.0.1 as clients.
std::vector<int> client_sockets_to(std::uint16_t port) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The peer's port tells the two ends apart: an accepted socket on the server's side has
        // the client's port as its peer. Descriptors that are not connected sockets, such as the
        // one this iteration has open, fail getpeername and are passed over.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port) {
            found.push_back(fd);
        }
    }
    return found;
}

}  // namespace

// A program we start must not hold the live connection of a transfer, nor
// anything else of ours: the product launched through `open` would keep it
// for its whole life.
TEST(ChildDescriptors, AProgramStartedDuringATransferHoldsOnlyItsStandardStreams) {
    const std::string body = patterned_body(64 * 1024);
    LocalHttpServer server([&](const RecordedRequest&) {
        auto reply = HttpReply::text(200, body);
        reply.piece_size = 1024;
        reply.stall_after = 16 * 1024;
        return reply;
    });
    // A descriptor some library left open across exec.
    const platform::OwnedFd inheritable(::open("/dev/null", O_RDONLY));
    ASSERT_EQ(::fcntl(inheritable.get(), F_GETFD) & FD_CLOEXEC, 0);

    TempDir dir;
    auto context = std::make_shared<TestContext>();
    DownloadOutcome outcome;
    std::thread download([&] { outcome = run_download_command(download_args(server.url(), dir / "file"), context); });
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(context->recorder->mutex);
        return !context->recorder->messages.empty();
    }));

    const auto connections = client_sockets_to(server.port());
    EXPECT_EQ(connections.size(), 1u);
    for (const int fd : connections) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the transfer's socket";

    platform::ProcessRequest request;
    request.program = "sh";
    // $$ is the shell's own pid, so ls lists the shell's descriptors. The closing exit keeps a
    // shell from replacing itself with ls, whose open directory would then show up as a further
    // number.
    request.arguments = {"-c", "ls /proc/$$/fd; exit 0"};
    const auto run = platform::run_captured(request);
    server.resume_stalled();
    download.join();

    ASSERT_TRUE(run) << run.failure().text;
    EXPECT_EQ(run->standard_output, "0\n1\n2\n");
    EXPECT_EQ(outcome.error, std::nullopt);
}
