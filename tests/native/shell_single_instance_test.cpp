/*
 * Runs several launches inside one process to check that the first holder of a key receives the
 * requests of later ones. Requests travel over a local socket whose name is derived from the key,
 * and the first launch's callback passes them to the test through a promise. The second test
 * writes raw text to that socket to show which requests are turned away.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <future>

#include "shell/single_instance.hpp"

using namespace installer::shell;

TEST(ShellSingleInstance, ALaterLaunchHandsItsRequestToTheFirstAndEnds) {
    // The process id keeps test runs going on at the same time from meeting on one key.
    const GuardKey key{"test.single-instance", "/profile/" + std::to_string(::getpid())};
    // A promise takes one value; a second delivery would make set_value throw.
    std::promise<LaunchRequest> received;
    auto [first, guard] = SingleInstanceGuard::acquire(
        key, {{"first"}, "/"}, [&](LaunchRequest launch) { received.set_value(std::move(launch)); });
    ASSERT_EQ(first, GuardOutcome::FirstInstance);

    auto [second, no_guard] = SingleInstanceGuard::acquire(key, {{"second", "--flag"}, "/tmp"}, [](LaunchRequest) {
        ADD_FAILURE() << "the later launch must not listen";
    });
    EXPECT_EQ(second, GuardOutcome::HandedOver);
    EXPECT_EQ(no_guard, nullptr);
    auto handed = received.get_future();
    // The wait is bounded, so a lost request fails the test instead of hanging it.
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto launch = handed.get();
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"second", "--flag"}));
    EXPECT_EQ(launch.working_directory, "/tmp");

    // Another profile is another instance.
    auto [other, other_guard] =
        SingleInstanceGuard::acquire({key.identifier, key.scope + "-other"}, {}, [](LaunchRequest) {});
    EXPECT_EQ(other, GuardOutcome::FirstInstance);

    // Once the first instance ends, the next launch becomes the first.
    guard.reset();
    auto [after, after_guard] = SingleInstanceGuard::acquire(key, {}, [](LaunchRequest) {});
    EXPECT_EQ(after, GuardOutcome::FirstInstance);
}

namespace {

// Sends `text` to the guard of `key` the way a later launch does; true when
// the guard acknowledged it.
bool send_raw_request(const GuardKey& key, const std::string& text) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = guard_socket_name(key);
    // The first byte of sun_path stays zero, which on Linux puts the name in the abstract
    // namespace, with no file on disk. The name must fit in the remaining 107 bytes.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Abstract names are not zero-terminated and the length is part of the address: a 20-character
    // name needs the offset plus 21, and padding would name another socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bool acknowledged = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        ::shutdown(fd, SHUT_WR);
        char reply = 0;
        // A connection closed without an answer makes recv return 0, which counts as refused.
        acknowledged = ::recv(fd, &reply, 1, 0) == 1 && reply == '\n';
    }
    ::close(fd);
    return acknowledged;
}

}  // namespace

// Any process of the same user can reach the guard's socket: what it sends
// is refused unless it is a launch request, and the guard serves on.
TEST(ShellSingleInstance, AMalformedRequestIsRefusedAndTheGuardServesOn) {
    const GuardKey key{"test.single-instance", "/profile/malformed/" + std::to_string(::getpid())};
    std::promise<LaunchRequest> received;
    auto [first, guard] = SingleInstanceGuard::acquire(
        key, {{"first"}, "/"}, [&](LaunchRequest launch) { received.set_value(std::move(launch)); });
    ASSERT_EQ(first, GuardOutcome::FirstInstance);

    // Each text goes through the socket and straight to the parser, which must agree. If one
    // reached the callback, it would use up the promise and the final check would not see "later".
    for (const std::string malformed : {R"({"cwd":1})", R"({"arguments":"one","cwd":"/"})",
                                        R"({"arguments":["a",2],"cwd":"/"})", R"(["a"])", "junk", ""}) {
        EXPECT_FALSE(send_raw_request(key, malformed)) << malformed;
        EXPECT_EQ(parse_launch_request(malformed), std::nullopt) << malformed;
    }

    EXPECT_TRUE(send_raw_request(key, R"({"arguments":["later"],"cwd":"/tmp"})"));
    auto handed = received.get_future();
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(handed.get().arguments, std::vector<std::string>{"later"});
}
